// The app's run loop as Qt's side of the app drives it: three calls, so
// that the Qt part, loaded into the app after its core has started, needs
// nothing of the app's own libraries.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace fernwick::app::loop {
class Loop;
}

namespace fernwick::app::qtloop {

struct LoopHooks {
  // Sets the loop's wake hook (an empty one clears it).
  std::function<void(std::function<void()>)> setWake;
  // Runs what is due.
  std::function<void()> runDue;
  // How long until the earliest timer is due, if there is one.
  std::function<std::optional<std::chrono::nanoseconds>()> untilNext;
};

// The hooks of loop, which outlives them.
LoopHooks HooksOf(loop::Loop& loop);

}  // namespace fernwick::app::qtloop
