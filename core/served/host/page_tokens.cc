// The host's view of the page save tokens of its folders.
#include "core/served/host/host.h"
#include "core/served/front/front.h"

namespace fernwick::servedhost {

std::shared_ptr<servedfront::RootServer> Host::Front(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = fronts_.find(id);
  return it == fronts_.end() ? nullptr : it->second;
}

void Host::SetPageTokensListener(std::function<void(bool urgent)> listen) {
  std::lock_guard lk(token_listener_->mu);
  token_listener_->listen = std::move(listen);
}

std::vector<pagetokens::PageToken> Host::PageTokens(const std::string& id) const {
  auto f = Front(id);
  return f ? f->tokens().Snapshot() : std::vector<pagetokens::PageToken>{};
}

int Host::RestorePageTokens(const std::string& id, const std::vector<pagetokens::PageToken>& kept) const {
  auto f = Front(id);
  if (!f || f->public_host().empty()) return 0;
  return f->tokens().Restore(kept);
}

std::string Host::PageToken(const std::string& id, const std::string& rel) const {
  auto f = Front(id);
  return f ? f->tokens().Peek(rel) : std::string();
}

std::string Host::TakePageToken(const std::string& id, const std::string& rel) const {
  auto f = Front(id);
  return f ? f->tokens().Take(rel) : std::string();
}

void Host::MovePageToken(const std::string& id, const std::string& from, const std::string& to) const {
  if (auto f = Front(id)) f->tokens().Move(from, to, false);
}

bool Host::TransferPageToken(const std::string& from_id, const std::string& from_rel, const std::string& to_id,
                             const std::string& to_rel) const {
  auto from = Front(from_id);
  auto to = Front(to_id);
  if (!from || !to) return false;
  const std::string token = from->tokens().Take(from_rel);
  if (token.empty()) return false;
  to->tokens().Adopt(token, to_rel, from_rel);
  return true;
}

}  // namespace fernwick::servedhost
