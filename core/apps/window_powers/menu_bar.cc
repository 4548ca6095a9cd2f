#include "core/apps/window_powers/menu_bar.h"

namespace fernwick::windowpowers {

bool MenuBarRun::Start(appshost::Runs& runs, const pageapps::Record& record, std::function<void()> stop) {
  std::lock_guard lock(mu_);
  if (closed_ || !id_.empty()) return false;
  appshost::Run r;
  r.app_id = record.id;
  r.app_name = record.name;
  r.kind = "menu-bar";
  r.stop = std::move(stop);
  id_ = runs.Add(std::move(r));
  runs_ = &runs;
  return true;
}

bool MenuBarRun::End() {
  std::string id;
  appshost::Runs* runs = nullptr;
  {
    std::lock_guard lock(mu_);
    id.swap(id_);
    std::swap(runs, runs_);
  }
  if (id.empty() || !runs) return false;
  runs->End(id);
  return true;
}

bool MenuBarRun::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  return End();
}

std::string MenuBarRun::id() const {
  std::lock_guard lock(mu_);
  return id_;
}

}  // namespace fernwick::windowpowers
