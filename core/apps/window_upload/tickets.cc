#include "core/apps/window_upload/tickets.h"

#include <algorithm>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"

namespace fernwick::windowupload {

base::Result<std::string> Tickets::Make(Upload u, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (phase_ == Phase::kTicket && now >= until_) phase_ = Phase::kNone;
  if (phase_ != Phase::kNone) return base::Fail("window upload: another upload of this window is under way", "busy");
  u.limit = std::min(u.limit, kMaxUploadBytes);
  ticket_ = base::RandomHandle();
  upload_ = std::move(u);
  until_ = now + kTicketLife;
  phase_ = Phase::kTicket;
  wanted_ = true;
  return ticket_;
}

base::Result<Upload> Tickets::Take(std::string_view ticket, std::string_view load, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (phase_ != Phase::kTicket || !base::ConstantTimeEqual(ticket, ticket_))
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
