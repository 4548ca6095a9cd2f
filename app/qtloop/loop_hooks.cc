#include "app/qtloop/loop_hooks.h"

#include "app/loop/loop.h"

namespace fernwick::app::qtloop {

LoopHooks HooksOf(loop::Loop& loop) {
  LoopHooks h;
  h.setWake = [&loop](std::function<void()> wake) { loop.SetWake(std::move(wake)); };
  h.runDue = [&loop] { loop.RunDue(); };
  h.untilNext = [&loop]() -> std::optional<std::chrono::nanoseconds> {
    auto next = loop.NextDue();
    if (!next) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(*next - loop.Now());
  };
  return h;
}

}  // namespace fernwick::app::qtloop
