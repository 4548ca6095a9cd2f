// One-time page tickets and sessions for pages served on 127.0.0.1 to the
// person's own browser.
//
// A ticket lives 60 seconds and works once; at most 8 wait at once. A
// session ends 30 minutes after its last use or 12 hours after it was made;
// at most 4 exist (the least recently used is dropped for a fifth). Tickets,
// session ids, form tokens and nonces are 64 lower-case hex digits.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace http {
class Request;
}

namespace fernwick::hoststate {

// 64 lower-case hex digits from 32 secure random bytes.
std::string RandomHex64();
// The first value of a cookie in the request ("" when none).
std::string CookieValue(const http::Request& r, std::string_view name);

inline constexpr std::string_view kTooManyTickets = "too many page links are waiting to be opened";

class PageTickets {
 public:
  using Clock = std::chrono::system_clock;
  using Time = Clock::time_point;

  // A new ticket, or the error kTooManyTickets.
  base::Result<std::string> MintTicket(Time now);
  // Spends a ticket: a new session id when it was good.
  std::optional<std::string> Redeem(const std::string& ticket, Time now);
  // The form token of the live session named by the request's cookie.
  std::optional<std::string> Session(const http::Request& r, std::string_view cookie, Time now);

 private:
  struct Sess {
    std::string csrf;
    Time created, seen;
  };
  void PruneLocked(Time now);
  std::mutex mu_;
  std::map<std::string, Time> tickets_;
  std::map<std::string, Sess> sessions_;
};

}  // namespace fernwick::hoststate
