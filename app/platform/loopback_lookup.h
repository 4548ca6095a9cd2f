// Whether a name resolves to a loopback address, as the system resolver
// (getaddrinfo, with /etc/hosts and whatever else the system asks) answers.
// The lookup blocks, so LoopbackLookup runs it on a thread of its own and
// posts the answer to the app's loop, racing a time-out there: the caller's
// callback runs once, with the lookup's answer when it comes first, else
// with false at the time-out. A late answer is dropped; nothing is cached.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/loop/loop.h"
#include "app/platform/worker.h"

namespace fernwick::app::platform {

// The default browser's bundle identifier for the in-app window rule:
// absent, because no browser on this system has one of the identifiers the
// rule looks for (so core pages always open in the browser).
std::optional<std::string> LiveDefaultBrowserBundleID();

// Lower-cased, one final "." removed, then looked up: true when a result is
// 127.0.0.0/8 or ::1. Blocks. An empty name or a failed lookup is false.
bool ResolvesToLoopbackSync(const std::string& name);

class LoopbackLookup {
 public:
  using Resolve = std::function<bool(const std::string&)>;
  // resolve defaults to ResolvesToLoopbackSync. The loop must outlive this.
  explicit LoopbackLookup(loop::Loop& loop, Resolve resolve = {});

  // Answers done on the loop once: the lookup's answer, or false after
  // max(timeout, 0.05) seconds. An empty name answers false without a
  // lookup; so does a call while 8 lookups wait.
  void resolvesToLoopback(const std::string& name, double timeoutSeconds, std::function<void(bool)> done);

 private:
  loop::Loop& loop_;
  Resolve resolve_;
  Worker worker_;
};

}  // namespace fernwick::app::platform
