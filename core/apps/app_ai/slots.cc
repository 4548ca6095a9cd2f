#include "core/apps/app_ai/slots.h"

#include <ctime>
#include <memory>

namespace fernwick::appai {

Instant Instant::Now() { return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()}; }

std::chrono::system_clock::time_point NextLocalMidnight(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  local.tm_mday += 1;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;  // whatever holds at that midnight
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

AskSlots::Taken AskSlots::Take(const std::string& app, Instant now) {
  std::lock_guard lk(mu_);
  if (running_.contains(app) || running_.size() >= kRunningAtOnce) return {nullptr, std::string(kBusy)};
  auto& times = recent_[app];
  while (!times.empty() && now.mono - times.front() >= kHour) times.pop_front();
  if (OverLocked(app, now)) return {nullptr, std::string(kHourly)};
  running_[app] = true;
  times.push_back(now.mono);
  // Only the newest 60 can decide whether the limit is reached, so no more
  // are kept while the limit is lifted.
  while (times.size() > kAsksPerHour) times.pop_front();
  auto once = std::make_shared<std::once_flag>();
  return {[this, app, once] {
            std::call_once(*once, [&] {
              std::lock_guard lk(mu_);
              running_.erase(app);
            });
          },
          ""};
}

bool AskSlots::OverLocked(const std::string& app, Instant now) const {
  size_t young = 0;
  if (auto it = recent_.find(app); it != recent_.end()) {
    for (auto t : it->second) young += now.mono - t < kHour;
  }
  if (young < kAsksPerHour) return false;
  auto lifted = allowed_.find(app);
  return lifted == allowed_.end() || !(now.wall < lifted->second);
}

bool AskSlots::Over(const std::string& app, Instant now) const {
  std::lock_guard lk(mu_);
  return OverLocked(app, now);
}

void AskSlots::AllowToday(const std::string& app, Instant now) {
  auto until = NextLocalMidnight(now.wall);
  std::lock_guard lk(mu_);
  allowed_[app] = until;
}

size_t AskSlots::Running() const {
  std::lock_guard lk(mu_);
  return running_.size();
}

}  // namespace fernwick::appai
