#include "core/apps/window_upload/tickets.h"

#include <algorithm>

#include "lib/base/random_bytes.h"

namespace fernwick::windowupload {

namespace {

constexpr size_t kTicketBytes = 16;

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Compares in time that does not depend on where the texts differ.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

base::Result<std::string> Tickets::Make(Upload u, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (phase_ == Phase::kTicket && now >= until_) phase_ = Phase::kNone;
  if (phase_ != Phase::kNone) return base::Fail("window upload: another upload of this window is under way", "busy");
  u.limit = std::min(u.limit, kMaxUploadBytes);
  ticket_ = HexOf(base::RandomBytes(kTicketBytes));
  upload_ = std::move(u);
  until_ = now + kTicketLife;
  phase_ = Phase::kTicket;
  wanted_ = true;
  return ticket_;
}

base::Result<Upload> Tickets::Take(std::string_view ticket, std::string_view load, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (phase_ != Phase::kTicket || !SameText(ticket, ticket_))
    return base::Fail("window upload: the ticket is not one this window holds", "permission_denied");
  if (now >= until_) {
    phase_ = Phase::kNone;
    return base::Fail("window upload: the ticket expired", "expired");
  }
  if (upload_.load != load) {
    phase_ = Phase::kNone;
    return base::Fail("window upload: the ticket's page is gone", "permission_denied");
  }
  phase_ = Phase::kArriving;
  return upload_;
}

bool Tickets::Arrived(std::string_view key) {
  std::lock_guard lock(mu_);
  if (phase_ != Phase::kArriving || upload_.key != key) return false;
  phase_ = Phase::kNone;
  return wanted_;
}

void Tickets::Cancel(std::string_view key) {
  std::lock_guard lock(mu_);
  if (phase_ == Phase::kNone || upload_.key != key) return;
  if (phase_ == Phase::kTicket) phase_ = Phase::kNone;
  wanted_ = false;
}

void Tickets::Clear() {
  std::lock_guard lock(mu_);
  if (phase_ == Phase::kTicket) phase_ = Phase::kNone;
  wanted_ = false;
}

}  // namespace fernwick::windowupload
