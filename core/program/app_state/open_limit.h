// The rate of opens pages ask for: at most 5 opens per page and 15 over all
// pages within 10 seconds, 30 and 60 within 10 minutes; and the accepted
// opens of the last 2 seconds, which a repeated ask is answered from.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace fernwick::hoststate {

class OpenLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRepeat = std::chrono::seconds(2);

  // Counts one open of page (and of all pages), or gives the refusal text.
  std::optional<std::string> Take(const std::string& page, Clock::time_point now);
  // Whether the same open was accepted less than 2 seconds ago.
  bool Repeated(const std::string& key, Clock::time_point now);
  // Notes an accepted open for Repeated.
  void Accepted(const std::string& key, Clock::time_point now);

 private:
  std::mutex mu_;
  std::map<std::string, std::deque<Clock::time_point>> seen_;  // "" counts all pages
  std::map<std::string, Clock::time_point> recent_;
};

}  // namespace fernwick::hoststate
