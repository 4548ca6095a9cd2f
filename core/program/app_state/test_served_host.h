// In-process tests of the running host that mount served folders: a
// served-folder host for the app, as start-up makes one, without the
// utility-CSS compiler.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/program/app_state/app.h"
#include "core/served/host/host.h"

namespace fernwick::hoststate {

// Gives a (whose runtime is set) a served-folder host trusting the runtime's
// home folder.
inline ::testing::AssertionResult GiveTestServedHost(App& a) {
  servedhost::Options o;
  o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
  o.Consent.trust.home = a.rt->home;
  auto h = servedhost::Host::NewHost(std::move(o));
  if (!h) return ::testing::AssertionFailure() << h.error().message();
  a.served_host = std::shared_ptr<servedhost::Host>(std::move(*h));
  return ::testing::AssertionSuccess();
}

}  // namespace fernwick::hoststate
