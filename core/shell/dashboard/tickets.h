// One-time tickets: a random text that leads to one request URI of the
// dashboard for 60 seconds. A ticket is spent by its first presentation,
// also when it is refused; an entry ticket never passes as a detour ticket
// nor the reverse. Expired tickets are swept at every mint, so the table
// holds at most the tickets of the last minute.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace fernwick::dashboard {

using Clock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr std::chrono::seconds kTicketLife{60};

// 32 random bytes in unpadded URL-safe base64 (43 characters).
std::string RandomToken();

class Tickets {
 public:
  explicit Tickets(Clock now) : now_(std::move(now)) {}
  // A fresh ticket leading to `to`.
  std::string Mint(std::string to, bool detour);
  // The ticket's `to` when it is accepted; the ticket is gone either way.
  std::optional<std::string> Spend(const std::string& ticket, bool detour);
  // Tickets held (spent and swept ones are not).
  size_t size() const;

 private:
  struct Ticket {
    std::string to;
    std::chrono::system_clock::time_point expires;
    bool detour = false;
  };
  Clock now_;
  mutable std::mutex mu_;  // guards tickets_
  std::map<std::string, Ticket> tickets_;
};

}  // namespace fernwick::dashboard
