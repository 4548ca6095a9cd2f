// The core's own writes of app documents, remembered for a moment so that
// the change they cause on disk is not taken for an edit by someone else.
//
// One record per canonical path (a newer one replaces it): the SHA-256 of
// the bytes and when it was made. A record counts for 3 seconds; a match
// leaves it in place, so every sighting of the same bytes within that time
// is an echo. At most kMaxOwnWrites paths are held: lapsed records go
// first, then the oldest. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace fernwick::appfiles {

inline constexpr std::chrono::seconds kOwnWriteLife{3};
inline constexpr size_t kMaxOwnWrites = 256;

class OwnWrites {
 public:
  using Clock = std::chrono::steady_clock;

  // The core is about to write, or just wrote, bytes to path ("" ignored).
  void Record(const std::string& path, std::string_view bytes);
  // Forgets path's record.
  void Clear(const std::string& path);
  // Forgets path's record when it was made for exactly these bytes.
  void ClearIf(const std::string& path, std::string_view bytes);
  // Whether bytes at path are the core's own write of the last 3 seconds.
  bool Is(const std::string& path, std::string_view bytes);

  // Tests: the clock.
  void SetClockForTesting(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  struct Echo {
    std::string sum;
    Clock::time_point at;
  };
  Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }
  void MakeRoomLocked(Clock::time_point now);

  std::mutex mu_;
  std::map<std::string, Echo> echoes_;
  std::function<Clock::time_point()> now_;
};

}  // namespace fernwick::appfiles
