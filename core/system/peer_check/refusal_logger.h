// The log lines of refused loopback connections, rate-limited: the first
// five refusals are logged one line each; after that at most one line per
// 10 seconds, which reports how many refusals were not logged since the last
// line ("+N suppressed"). The opening burst is never refilled.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::peeruid {

inline constexpr int kRefusalBurst = 5;
inline constexpr std::chrono::seconds kRefusalInterval{10};

class RefusalLogger {
 public:
  using LogFunc = std::function<void(std::string_view line)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Lines go to logf; now is the clock (the steady clock when empty).
  explicit RefusalLogger(LogFunc logf, Clock now = {});

  // Records one refused connection from remote to local (texts such as
  // "127.0.0.1:5000"); err is the lookup's error, or nullptr when the peer
  // simply is not this account. Writes a line unless rate-limited.
  void Log(std::string_view remote, std::string_view local, const base::Error* err);

 private:
  LogFunc logf_;
  Clock now_;
  std::mutex mu_;
  int burst_used_ = 0;
  std::chrono::steady_clock::time_point last_logged_{};
  int suppressed_ = 0;
};

}  // namespace fernwick::peeruid
