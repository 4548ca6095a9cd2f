#include "core/shell/dashboard/tickets.h"

#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"

namespace fernwick::dashboard {

std::string RandomToken() { return base::Base64RawURLEncode(base::RandomBytes(32)); }

std::string Tickets::Mint(std::string to, bool detour) {
  std::lock_guard lock(mu_);
  const auto now = now_();
  std::erase_if(tickets_, [now](const auto& t) { return t.second.expires <= now; });
  std::string text = RandomToken();
  tickets_[text] = Ticket{std::move(to), now + kTicketLife, detour};
  return text;
}

std::optional<std::string> Tickets::Spend(const std::string& ticket, bool detour) {
  std::lock_guard lock(mu_);
  auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return std::nullopt;
  Ticket t = std::move(it->second);
  tickets_.erase(it);
  if (t.detour != detour || !(now_() < t.expires)) return std::nullopt;
  return std::move(t.to);
}

size_t Tickets::size() const {
  std::lock_guard lock(mu_);
  return tickets_.size();
}

}  // namespace fernwick::dashboard
