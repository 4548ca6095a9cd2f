#include "core/program/app_state/page_tickets.h"

#include "lib/base/encoding.h"
#include "lib/base/strings.h"
#include "lib/http/request.h"

namespace fernwick::hoststate {

namespace {

using namespace std::chrono_literals;

constexpr auto kTicketLife = 60s;
constexpr size_t kMaxTickets = 8;
constexpr auto kSessionIdle = 30min;
constexpr auto kSessionMax = 12h;
constexpr size_t kMaxSessions = 4;

}  // namespace

std::string RandomHex64() { return base::RandomHex(32); }

base::Result<std::string> PageTickets::MintTicket(Time now) {
  std::string ticket = RandomHex64();
  std::lock_guard lk(mu_);
  std::erase_if(tickets_, [now](const auto& t) { return t.second <= now; });
  if (tickets_.size() >= kMaxTickets) return base::Fail(std::string(kTooManyTickets));
  tickets_[ticket] = now + kTicketLife;
  return ticket;
}

std::optional<std::string> PageTickets::Redeem(const std::string& ticket, Time now) {
  std::lock_guard lk(mu_);
  auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return std::nullopt;
  Time expiry = it->second;
  tickets_.erase(it);
  if (now >= expiry) return std::nullopt;
  std::string id = RandomHex64();
  std::string csrf = RandomHex64();
  PruneLocked(now);
  while (sessions_.size() >= kMaxSessions) {
    auto oldest = sessions_.begin();
    for (auto s = sessions_.begin(); s != sessions_.end(); ++s) {
      if (s->second.seen < oldest->second.seen) oldest = s;
    }
    sessions_.erase(oldest);
  }
  sessions_[id] = Sess{csrf, now, now};
  return id;
}

std::optional<std::string> PageTickets::Session(const http::Request& r, std::string_view cookie, Time now) {
  if (cookie.empty()) return std::nullopt;
  std::string value = CookieValue(r, cookie);
  if (value.empty()) return std::nullopt;
  std::lock_guard lk(mu_);
  PruneLocked(now);
  auto it = sessions_.find(value);
  if (it == sessions_.end()) return std::nullopt;
  it->second.seen = now;
  return it->second.csrf;
}

void PageTickets::PruneLocked(Time now) {
  std::erase_if(sessions_, [now](const auto& s) {
    return now - s.second.seen > kSessionIdle || now - s.second.created > kSessionMax;
  });
}

std::string CookieValue(const http::Request& r, std::string_view name) {
  for (const std::string& line : r.header.Values("Cookie")) {
    for (const std::string& part : base::Split(line, ";")) {
      std::string kv = base::TrimSpace(part);
      auto eq = kv.find('=');
      if (eq == std::string_view::npos || kv.substr(0, eq) != name) continue;
      std::string_view v = std::string_view(kv).substr(eq + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
  return "";
}

}  // namespace fernwick::hoststate
