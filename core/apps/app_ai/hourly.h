// The slot gate of an ask and the person's say once an app reaches its
// hourly limit: one "ai-hourly" question at a time per app; "allow" lifts
// the limit until local midnight, "never" is stored as a standing answer
// (power "ai", scope "hourly") and refuses at once from then on, also
// after a restart; Not Now keeps the topic quiet for an hour.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/apps/app_ai/slots.h"
#include "lib/base/context.h"

namespace fernwick::appai {

inline constexpr std::string_view kHourlyScope = "hourly";
inline constexpr std::string_view kHourlyPower = "ai-hourly";
inline constexpr std::chrono::seconds kNotNowQuiet{3600};

struct HourlyHooks {
  // Waits for the app's turn to ask the person; the release of the turn,
  // or none when ctx ended first.
  std::function<std::optional<std::function<void()>>(const base::Context&)> turn;
  // Whether a standing "never" refuses the app's asks past the limit.
  std::function<bool()> never;
  // Files the "ai-hourly" question and waits for its answer; precheck is
  // evaluated just before filing, and when it fails the answer is "" and
  // no question is shown.
  std::function<std::string(const base::Context&, const std::function<bool()>& precheck)> ask;
  // After "allow": the activity entry (kind "grant").
  std::function<void()> allowed;
  // After "never": the stored answer, its activity entry, a state change.
  std::function<void()> said_never;
  // After any other answer: the topic stays quiet this long.
  std::function<void(std::chrono::seconds)> quiet;
  std::function<Instant()> now = Instant::Now;
};

// The person's say on an ask past the app's hourly limit: "" (the ask may
// try for a slot again), "stopped" or "rate_limited".
std::string PastHourly(const base::Context& ctx, AskSlots& slots, const std::string& app, const HourlyHooks& h);

// The slot gate of one ask: the slot's release and "", or no release and
// "busy", "hourly" (after the person was not asked again), "rate_limited"
// or "stopped".
AskSlots::Taken TakeSlot(const base::Context& ctx, AskSlots& slots, const std::string& app, const HourlyHooks& h);

}  // namespace fernwick::appai
