#include "core/apps/app_ai/hourly.h"

#include "core/apps/app_ai/errors.h"

namespace fernwick::appai {

std::string PastHourly(const base::Context& ctx, AskSlots& slots, const std::string& app, const HourlyHooks& h) {
  auto release = h.turn(ctx);
  if (!release) return std::string(kStopped);
  struct Turn {
    std::function<void()> release;
    ~Turn() {
      if (release) release();
    }
  } held{*release};
  if (h.never()) return std::string(kRateLimited);
  std::string answer = h.ask(ctx, [&] { return slots.Over(app, h.now()) && !h.never(); });
  Instant now = h.now();
  if (ctx.Done()) return std::string(kStopped);
  if (answer == "allow") {
    slots.AllowToday(app, now);
    if (h.allowed) h.allowed();
    return "";
  }
  if (answer == "never") {
    if (h.said_never) h.said_never();
    return std::string(kRateLimited);
  }
  if (answer.empty()) return slots.Over(app, now) ? std::string(kRateLimited) : "";
  if (h.quiet) h.quiet(kNotNowQuiet);
  return std::string(kRateLimited);
}

AskSlots::Taken TakeSlot(const base::Context& ctx, AskSlots& slots, const std::string& app, const HourlyHooks& h) {
  AskSlots::Taken t = slots.Take(app, h.now());
  if (t.code != kHourly) return t;
  std::string code = PastHourly(ctx, slots, app, h);
  if (!code.empty()) return {nullptr, code};
  return slots.Take(app, h.now());
}

}  // namespace fernwick::appai
