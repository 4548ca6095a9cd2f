#include "core/apps/windows/least_session.h"

namespace fernwick::pageapps {

void LeastSession::Frame(const pageapps::Frame& f) {
  if (f.type == "page") {
    std::optional<Loaded> got;
    if (served_ != nullptr && !f.served.empty()) got = served_->Claim(f.served, record_.document_path);
    std::lock_guard lock(mu_);
    loaded_ = std::move(got);
    return;
  }
  if (f.type != "call") return;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
  }
  pageapps::Frame reply;
  reply.type = "reply";
  reply.id = f.id;
  reply.code = "unavailable";
  reply.message = "this Fernwick serves no app powers yet";
  send_(reply);
}

void LeastSession::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

std::optional<Loaded> LeastSession::loaded() const {
  std::lock_guard lock(mu_);
  return loaded_;
}

}  // namespace fernwick::pageapps
