// An update that arrives as a whole new app bundle, installed by a
// software-update framework once the app has quit. Such an install does not
// exist on this system: BeginBundleUpdate checks its parameters and then
// fails, so that the caller lets the install go on without recovery, and
// the finishing supervisor leaves a state of that installer alone.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/updates/state/state.h"
#include "lib/base/error.h"

namespace fernwick::update {

// The installer name that state.json records for a bundle's update.
inline constexpr std::string_view kBundleInstaller = "updateFramework";

struct BundleUpdateParams {
  std::string from, to;
  std::string bundle;      // the installed bundle (a folder ending in ".app")
  std::string executable;  // its main program; inside bundle
  std::vector<std::string> helpers;
  pid_t old_pid = 0;
  std::string handoff_path;  // may be empty
  bool quit = false;
};

// "update: incomplete UpdateFramework parameters", "update: <executable> is
// not inside <bundle>", else "app bundles are not part of this build":
// nothing is copied or written.
base::Result<State> BeginBundleUpdate(const std::string& dir, const BundleUpdateParams& p);

}  // namespace fernwick::update
