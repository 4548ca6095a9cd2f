// The sessions a bridge makes and ends.
#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/session.h"

namespace fernwick::appbridge {

std::shared_ptr<pageapps::Session> Bridge::OpenAppSession(int64_t pid, pageapps::SendFn send,
                                                          const pageapps::Record& r) {
  auto s = std::make_shared<AppSession>(*this, r.id, pid, std::move(send));
  if (pid > 0) s->sweep_ = procsweep::ForLauncher(static_cast<pid_t>(pid));
  std::lock_guard lock(sessions_mu_);
  sessions_[r.id] = s;
  return s;
}

std::shared_ptr<AppSession> Bridge::OpenDetached(const pageapps::Record& r, pageapps::SendFn send, std::string load,
                                                 std::optional<pageapps::Loaded> loaded) {
  auto s = std::make_shared<AppSession>(*this, r.id, 0, std::move(send));
  s->StartLoad(load, std::move(loaded));
  return s;
}

void Bridge::Stop() {
  std::vector<std::shared_ptr<AppSession>> all;
  {
    std::lock_guard lock(sessions_mu_);
    for (auto& [id, s] : sessions_) all.push_back(s);
  }
  for (auto& s : all) s->Close();
  tasks_.Close();
}

}  // namespace fernwick::appbridge
