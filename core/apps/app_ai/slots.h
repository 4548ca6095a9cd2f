// The slots of Ask AI requests of installed apps: at most two asks run at
// once in the whole core, at most one per app, and an app starts at most
// 60 asks within any rolling hour unless the person lifted the limit until
// the next local midnight. Refused attempts leave no trace. The slots live
// in memory only: a restart starts with none taken and no asks counted.
//
// Thread-safe: one mutex, held only for map work.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace fernwick::appai {

inline constexpr size_t kRunningAtOnce = 2;
inline constexpr size_t kAsksPerHour = 60;
inline constexpr std::chrono::seconds kHour{3600};

inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kHourly = "hourly";

// A moment read from both clocks: ages are measured on the monotonic one,
// the lifted limit is compared on the wall clock.
struct Instant {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point mono;
  static Instant Now();
};

// 00:00:00 local time of the day after t.
std::chrono::system_clock::time_point NextLocalMidnight(std::chrono::system_clock::time_point t);

class AskSlots {
 public:
  // Releases a taken slot; running it again does nothing.
  using Release = std::function<void()>;

  struct Taken {
    Release release;   // set only when a slot was taken
    std::string code;  // "" when taken, else kBusy or kHourly
  };

  // Takes the app's slot at now: "busy" while the app's ask runs or two
  // run; "hourly" when 60 asks of the last hour remain and the limit is
  // not lifted at now. Asks an hour old or older are forgotten here.
  Taken Take(const std::string& app, Instant now);
  // Whether the app is at the hourly limit and not lifted (nothing forgotten).
  bool Over(const std::string& app, Instant now) const;
  // Lifts the app's hourly limit until the next local midnight after now.
  void AllowToday(const std::string& app, Instant now);
  // How many asks run now (tests and the shells).
  size_t Running() const;

 private:
  bool OverLocked(const std::string& app, Instant now) const;

  mutable std::mutex mu_;
  std::map<std::string, bool> running_;                                        // guarded by mu_
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> recent_;  // guarded by mu_
  std::map<std::string, std::chrono::system_clock::time_point> allowed_;          // guarded by mu_
};

}  // namespace fernwick::appai
