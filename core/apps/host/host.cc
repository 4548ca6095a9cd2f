#include "core/apps/host/host.h"

namespace fernwick::appshost {

std::optional<Record> Host::Get(const std::string& id) const {
  if (!stores_.apps) return std::nullopt;
  return stores_.apps->Get(id);
}

std::vector<Record> Host::List() const {
  if (!stores_.apps) return {};
  return stores_.apps->List();
}

std::string Host::Notice() const {
  std::lock_guard lk(mu_);
  return notice_;
}

void Host::SetNotice(std::string text) {
  std::lock_guard lk(mu_);
  notice_ = std::move(text);
}

void Host::ClearNotice(const std::string& notice) {
  std::lock_guard lk(mu_);
  if (notice_ == notice) notice_.clear();
}

std::optional<shellapi::Refusal> Host::InstallPage(const std::string&) const {
  shellapi::Refusal r;
  r.code = std::string(kInstallRefusal);
  return r;
}

bool Host::BeginNewApp(std::shared_ptr<NewAppRun> run) {
  std::lock_guard lk(mu_);
  if (new_app_) return false;
  new_app_ = std::move(run);
  return true;
}

std::optional<base::Context> Host::StopNewApp() {
  std::lock_guard lk(mu_);
  if (!new_app_) return std::nullopt;
  new_app_->stopped = true;
  return new_app_->ctx;
}

bool Host::FinishNewApp(const std::shared_ptr<NewAppRun>& run) {
  std::lock_guard lk(mu_);
  const bool stopped = run->stopped;
  if (new_app_ == run) new_app_.reset();
  return stopped;
}

std::optional<NewAppFact> Host::NewApp() const {
  std::lock_guard lk(mu_);
  if (!new_app_) return std::nullopt;
  return NewAppFact{new_app_->sentence, new_app_->started};
}

}  // namespace fernwick::appshost
