#include "core/apps/host/host.h"

#include <algorithm>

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

base::Status Host::StartWindows(const std::string& config, std::function<void(const std::string&)> log) {
  auto lookup = [this](const std::string& id) { return Get(id); };
  std::function<pageapps::Launch(const Record&)> resolve;
  std::function<pageapps::Launch(const Record&, const std::string&)> locate;
  std::function<void(const Record&)> reseal;
  std::function<void(const Record&, const std::string&)> open_url;
  std::function<void(const Record&)> reveal;
  pageapps::WindowService::Bridge bridge;
  std::function<void(const std::string&, int)> child_exit;
  std::function<base::Status(const Record&)> uninstall;
  {
    std::lock_guard lock(mu_);
    child_exit = child_exit_;
    uninstall = uninstall_;
    resolve = resolve_;
    locate = locate_;
    reseal = reseal_;
    open_url = open_url_;
    reveal = reveal_;
    bridge = bridge_;
  }
  auto started = pageapps::WindowService::Start(config, std::move(lookup), std::move(log), std::move(resolve),
                                                std::move(locate), std::move(bridge), std::move(reseal),
                                                std::move(open_url), std::move(reveal));
  if (!started) return std::unexpected(started.error());
  if (child_exit) (*started)->OnChildExit(std::move(child_exit));
  if (uninstall) (*started)->OnUninstall(std::move(uninstall));
  std::lock_guard lock(mu_);
  windows_ = std::move(*started);
  return {};
}

base::Status Host::OpenWindow(const Record& record, const std::string& activation_token) {
  std::shared_ptr<pageapps::WindowService> w;
  {
    std::lock_guard lock(mu_);
    w = windows_;
  }
  if (!w) return std::unexpected(base::Error("pageapps: app windows are off"));
  return w->Open(record, activation_token);
}

std::string Host::SocketPath() const {
  std::lock_guard lock(mu_);
  return windows_ ? windows_->socket_path() : "";
}

void Host::StopWindows() {
  std::shared_ptr<pageapps::WindowService> w;
  {
    std::lock_guard lock(mu_);
    w.swap(windows_);
  }
  w.reset();
}

void Host::SetResolve(std::function<pageapps::Launch(const Record&)> resolve) {
  std::lock_guard lock(mu_);
  resolve_ = std::move(resolve);
}

void Host::SetLocate(std::function<pageapps::Launch(const Record&, const std::string& path)> locate) {
  std::lock_guard lock(mu_);
  locate_ = std::move(locate);
}

void Host::SetOpenURL(std::function<void(const Record&, const std::string&)> open_url) {
  std::lock_guard lock(mu_);
  open_url_ = std::move(open_url);
}

void Host::SetReveal(std::function<void(const Record&)> reveal) {
  std::lock_guard lock(mu_);
  reveal_ = std::move(reveal);
}

void Host::SetUninstall(std::function<base::Status(const Record&)> uninstall) {
  std::lock_guard lock(mu_);
  uninstall_ = std::move(uninstall);
}

void Host::SetReseal(std::function<void(const Record&)> reseal) {
  std::lock_guard lock(mu_);
  reseal_ = std::move(reseal);
}

void Host::SetBridge(pageapps::WindowService::Bridge bridge) {
  std::lock_guard lock(mu_);
  bridge_ = std::move(bridge);
}

void Host::SetChildExit(std::function<void(const std::string& id, int code)> exited) {
  std::lock_guard lock(mu_);
  child_exit_ = std::move(exited);
}

std::vector<std::string> Host::EndWindowChildren(std::chrono::milliseconds limit) {
  std::shared_ptr<pageapps::WindowService> w;
  {
    std::lock_guard lock(mu_);
    w = windows_;
  }
  return w ? w->EndChildren(limit) : std::vector<std::string>{};
}

bool Host::WaitWindowChild(const std::string& id, std::chrono::milliseconds limit) {
  std::shared_ptr<pageapps::WindowService> w;
  {
    std::lock_guard lock(mu_);
    w = windows_;
  }
  return !w || w->WaitChild(id, limit);
}

void Host::NoteMovedOutToken(const std::string& id, const std::string& token) {
  if (id.empty() || token.empty()) return;
  std::lock_guard lock(moved_mu_);
  moved_out_[id].insert(token);
}

bool Host::IsMovedOutToken(const std::string& id, const std::string& token) const {
  if (id.empty() || token.empty()) return false;
  std::lock_guard lock(moved_mu_);
  auto it = moved_out_.find(id);
  return it != moved_out_.end() && it->second.contains(token);
}

void Host::KeepApart(const std::string& folder_id, const std::string& rel) {
  if (folder_id.empty() || rel.empty()) return;
  std::lock_guard lock(moved_mu_);
  std::vector<std::string>& kept = kept_apart_[folder_id];
  // Each page once: the list is read on every file-change notice.
  if (std::find(kept.begin(), kept.end(), rel) != kept.end()) return;
  if (kept.size() == kMaxKeptApart) kept.erase(kept.begin());
  kept.push_back(rel);
}

std::vector<std::string> Host::KeptApart(const std::string& folder_id) const {
  std::lock_guard lock(moved_mu_);
  auto it = kept_apart_.find(folder_id);
  return it == kept_apart_.end() ? std::vector<std::string>{} : it->second;
}

bool Host::FirstLocalReport(const std::string& id) {
  std::lock_guard lock(moved_mu_);
  return local_reported_.insert(id).second;
}

bool Host::QuitWindow(const std::string& id, std::chrono::milliseconds limit) {
  std::shared_ptr<pageapps::WindowService> w;
  {
    std::lock_guard lock(mu_);
    w = windows_;
  }
  if (!w || !w->server().Running(id)) return true;
  return w->server().Quit(id, limit);
}

bool Host::WindowRunning(const std::string& id) const {
  std::shared_ptr<pageapps::WindowService> w;
  {
    std::lock_guard lock(mu_);
    w = windows_;
  }
  return w && w->server().Running(id);
}

std::map<std::string, bool> Host::FlushWindows(std::chrono::milliseconds limit) {
  std::shared_ptr<pageapps::WindowService> w;
  {
    std::lock_guard lock(mu_);
    w = windows_;
  }
  return w ? w->server().FlushAll(limit) : std::map<std::string, bool>{};
}

bool Host::TellMoved(const std::string& id, const std::string& url_path, const std::string& file) {
  std::shared_ptr<pageapps::WindowService> w;
  {
    std::lock_guard lock(mu_);
    w = windows_;
  }
  return w && w->server().Moved(id, url_path, file);
}

bool Host::TellRevoked(const std::string& id, const std::vector<std::string>& powers) {
  std::shared_ptr<pageapps::WindowService> w;
  {
    std::lock_guard lock(mu_);
    w = windows_;
  }
  return w && w->server().Revoked(id, powers);
}

void Host::SetInstaller(InstallFn install, OfferFn offer) {
  std::lock_guard lock(mu_);
  install_ = std::move(install);
  offer_ = std::move(offer);
}

base::Status Host::InstallPageApp(const std::string& path) const {
  InstallFn install;
  {
    std::lock_guard lock(mu_);
    install = install_;
  }
  if (!install) return std::unexpected(base::Error("pageapps: this core installs no apps"));
  return install(path);
}

int Host::PageAppOffer(const std::string& path, bool from_app_window) const {
  OfferFn offer;
  {
    std::lock_guard lock(mu_);
    offer = offer_;
  }
  return offer ? offer(path, from_app_window) : 0;
}

bool Host::RecentlyDeclined(const std::string& path) const {
  std::lock_guard lock(declined_mu_);
  auto it = declined_at_.find(path);
  return it != declined_at_.end() && std::chrono::steady_clock::now() - it->second < kDeclineHold;
}

void Host::Declined(const std::string& path) {
  std::lock_guard lock(declined_mu_);
  // Entries older than the hold no longer count: dropping them here keeps
  // the table as small as the declines of the last half minute.
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(declined_at_, [&](const auto& e) { return now - e.second >= kDeclineHold; });
  declined_at_[path] = now;
}

void Host::ClearDeclined(const std::string& path) {
  std::lock_guard lock(declined_mu_);
  declined_at_.erase(path);
}

void Host::StartInstall(const std::string& path) {
  std::lock_guard lock(installs_mu_);
  if (installs_.size() >= kMaxOutcomes && !installs_.contains(path)) {
    // The oldest finished install goes first, else the oldest of all.
    auto victim = installs_.end();
    for (auto it = installs_.begin(); it != installs_.end(); ++it) {
      const bool better = victim == installs_.end() || (it->second.second.done && !victim->second.second.done) ||
                          (it->second.second.done == victim->second.second.done && it->second.first < victim->second.first);
      if (better) victim = it;
    }
    installs_.erase(victim);
  }
  installs_[path] = {installs_started_++, InstallOutcome{}};
}

void Host::FinishInstall(const std::string& path, std::optional<base::Error> error) {
  std::lock_guard lock(installs_mu_);
  auto it = installs_.find(path);
  if (it == installs_.end()) return;
  it->second.second = InstallOutcome{true, std::move(error)};
}

std::optional<Host::InstallOutcome> Host::Outcome(const std::string& path) const {
  std::lock_guard lock(installs_mu_);
  auto it = installs_.find(path);
  if (it == installs_.end()) return std::nullopt;
  return it->second.second;
}

std::string Host::MintServed(pageapps::Loaded facts, std::string_view asked) {
  std::shared_ptr<pageapps::WindowService> windows;
  {
    std::lock_guard lock(mu_);
    windows = windows_;
  }
  if (!windows) return "";
  return windows->served().Mint(std::move(facts.Path), std::move(facts.Hash), std::move(facts.Unpinned),
                                std::move(facts.Can), asked);
}

std::optional<pageapps::Loaded> Host::ClaimServed(const std::string& token, const std::string& path) {
  std::shared_ptr<pageapps::WindowService> windows;
  {
    std::lock_guard lock(mu_);
    windows = windows_;
  }
  if (!windows || token.empty()) return std::nullopt;
  return windows->served().Claim(token, path);
}

std::optional<std::chrono::steady_clock::duration> Host::ScheduleSweep(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(sweep_mu_);
  if (sweep_pending_ || Closing()) return std::nullopt;
  sweep_pending_ = true;
  if (!swept_at_ || now >= *swept_at_ + kSweepDelay) return std::chrono::steady_clock::duration::zero();
  return *swept_at_ + kSweepDelay - now;
}

void Host::SweepStarting() {
  std::lock_guard lock(sweep_mu_);
  sweep_pending_ = false;
}

void Host::SweepEnded(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(sweep_mu_);
  swept_at_ = now;
}

std::optional<std::chrono::steady_clock::time_point> Host::SweptAt() {
  std::lock_guard lock(sweep_mu_);
  return swept_at_;
}

}  // namespace fernwick::appshost
