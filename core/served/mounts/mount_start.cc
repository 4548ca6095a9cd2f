// The start of the served folders: every serving entry of the settings
// record and every trusted folder, checked in one pass against an index of
// the others (so a check costs the same for the first folder and the
// 500th), saved once, then mounted on a few worker threads while the
// listener answers. Requests for a folder not mounted yet wait for that
// folder alone (Await).
#include <atomic>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/served/mounts/mounts.h"
#include "core/shell/planner/serve_check.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::servedmount {

namespace fp = base::filepath;
using Clock = std::chrono::steady_clock;

namespace {

std::string Resolved(const std::string& abs) {
  auto real = fp::EvalSymlinks(abs);
  return real ? fp::Clean(*real) : abs;
}

}  // namespace

bool Mounts::Stopping() const {
  std::lock_guard lk(start_mu_);
  return stop_;
}

bool Mounts::Starting() const {
  std::lock_guard lk(start_mu_);
  return planning_ || !pending_.empty();
}

std::vector<std::string> Mounts::MountingIDs() const {
  std::lock_guard lk(start_mu_);
  std::vector<std::string> ids;
  ids.reserve(pending_.size());
  for (const auto& [name, id] : pending_) ids.push_back(id);
  return ids;
}

Awaited Mounts::Await(const std::string& name, Clock::time_point deadline, Route* route) const {
  bool still = false;
  {
    std::unique_lock lk(start_mu_);
    auto waiting = [&] { return !stop_ && (planning_ || pending_.contains(name)); };
    start_cv_.wait_until(lk, deadline, [&] { return !waiting(); });
    still = waiting();
  }
  if (auto r = Find(name)) {
    *route = std::move(*r);
    return Awaited::kMounted;
  }
  return still ? Awaited::kMounting : Awaited::kNone;
}

void Mounts::AwaitChecked(Clock::time_point deadline) const {
  std::unique_lock lk(start_mu_);
  start_cv_.wait_until(lk, deadline, [&] { return stop_ || !planning_; });
}

void Mounts::StartAll(std::function<void()> done) {
  {
    std::lock_guard lk(start_mu_);
    if (planning_ || start_.joinable()) return;  // one start per process
    planning_ = true;
  }
  try {
    start_ = std::thread([this, done = std::move(done)]() mutable { RunStart(std::move(done)); });
  } catch (const std::system_error&) {
    RunStart(std::move(done));  // no thread to be had: the start runs here
  }
}

void Mounts::StopStart() {
  {
    std::lock_guard lk(start_mu_);
    stop_ = true;
  }
  start_cv_.notify_all();
  if (start_.joinable()) start_.join();
}

void Mounts::RunStart(std::function<void()> done) {
  std::vector<Planned> plan = PlanStart();
  // Every folder of the start has its entry now: who owns a file can be
  // told (AwaitChecked), and a request for a folder waits for that folder.
  {
    std::lock_guard lk(start_mu_);
    planning_ = false;
  }
  start_cv_.notify_all();
  std::vector<std::string> taken;  // folders this start serves anew: their older sites close
  for (const Planned& p : plan) {
    if (p.added) taken.push_back(p.entry.Path);
  }
  if (!taken.empty() && !Stopping()) {
    if (o_.close_sites_all) {
      o_.close_sites_all(taken, [this] { return Stopping(); });
    } else if (o_.close_sites) {
      for (const std::string& path : taken) o_.close_sites(path);
    }
  }
  if (!taken.empty()) Save(fmt::format("serving {} folder(s) at start", taken.size()));

  std::atomic<size_t> next{0};
  std::atomic<int> failed_added{0};
  auto work = [&] {
    while (!Stopping()) {
      const size_t i = next.fetch_add(1);
      if (i >= plan.size()) return;
      if (!MountPlanned(plan[i]) && plan[i].added) failed_added.fetch_add(1);
      Settled(plan[i]);
    }
  };
  std::vector<std::thread> workers;
  const size_t extra = std::min(o_.start_workers, plan.size()) > 0 ? std::min(o_.start_workers, plan.size()) - 1 : 0;
  for (size_t w = 0; w < extra; w++) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer workers, same work
    }
  }
  work();
  for (std::thread& t : workers) t.join();
  if (failed_added.load() > 0) Save("failed serve at start");
  const bool stopped = Stopping();
  size_t left = 0;
  {
    std::lock_guard lk(start_mu_);
    left = pending_.size();
    pending_.clear();
    withdrawn_.clear();
  }
  start_cv_.notify_all();
  plan.clear();  // the locks of folders not mounted go now
  if (stopped) {
    Log(fmt::format("The start of the served folders was stopped; {} folder(s) were not mounted", left));
    return;
  }
  Log(fmt::format("Served folders mounted at start: {}", List().size()));
  if (done) done();
}

std::vector<Mounts::Planned> Mounts::PlanStart() {
  std::vector<Planned> plan;
  const std::vector<config::ServedFolder> served = o_.cfg->ServedFolderList();
  const std::vector<config::TrustedFolder> trusted = o_.cfg->TrustedFolderList();
  const std::vector<std::string> own_roots = o_.own_sync_roots ? o_.own_sync_roots() : std::vector<std::string>();
  appcore::ServeIndex index;
  for (const std::string& p : o_.protected_folders) index.Add(appcore::FolderKind::kProtected, p);
  for (const config::ServedFolder& sf : served) index.Add(appcore::FolderKind::kServed, sf.Path, sf.ID, sf.Name);
  for (const config::TrustedFolder& tf : trusted) index.Add(appcore::FolderKind::kTrusted, tf.Path, tf.ID);
  auto take = [&](Planned p) {
    {
      std::lock_guard lk(start_mu_);
      pending_[p.entry.Name] = p.entry.ID;
    }
    plan.push_back(std::move(p));
  };

  // The serving entries, checked as a mount at start checks them.
  for (const config::ServedFolder& sf : served) {
    if (Stopping()) return {};
    if (!sf.Serving) continue;
    if (!base::IsDir(sf.Path)) {
      Log(fmt::format("Served folder {} is missing; its address answers with a recovery page", sf.Path));
      continue;
    }
    if (!sf.Identity.empty() && !platform::MatchDirIdentity(sf.Path, sf.Identity, o_.home).match) {
      Log(fmt::format("Served folder {} failed its identity check; its address answers with a recovery page", sf.Path));
      continue;
    }
    auto lock = folderlock::Acquire(o_.lock_dir, sf.Path);
    if (!lock && folderlock::IsBusy(lock.error())) {
      Log(fmt::format("Served folder {} is served by another Fernwick process; it is not served here", sf.Path));
    } else if (!lock) {
      Log(fmt::format("Could not serve folder {}: {}", sf.Path, lock.error().message()));
    } else {
      take(Planned{.entry = sf, .lock = std::move(*lock), .shown = sf.Path});
    }
  }
  if (!o_.serve_trusted) return plan;

  // The trusted folders not served yet: each checked against the index,
  // which learns of every folder this start serves; the new entries are
  // added in one pass.
  std::unordered_map<std::string, config::ServedFolder> by_path;
  for (const config::ServedFolder& sf : served) by_path.emplace(sf.Path, sf);
  std::unordered_set<std::string> names = o_.cfg->UnavailableServedNames();
  auto name_free = [&names](const std::string& n) -> base::Status {
    TRY(config::ValidServedName(n));
    if (names.contains(n)) return base::Fail(base::Error(std::string(config::kServedNameTaken), config::kServedNameTaken));
    return base::Ok();
  };
  std::vector<config::Config::ServedFolderAsk> asks;
  std::vector<Planned> fresh;
  auto stays = [&](const std::string& path, const std::string& code) {
    Log(fmt::format("Trusted folder {} stays unserved: {}", path, code));
  };
  // The folder's lock, or none when another core holds it or it cannot be
  // taken (said in the log).
  auto lock_for = [&](const std::string& shown, const std::string& path) -> std::optional<folderlock::Lock> {
    auto lock = folderlock::Acquire(o_.lock_dir, path);
    if (lock) return std::move(*lock);
    if (folderlock::IsBusy(lock.error())) {
      stays(shown, "served-elsewhere");
    } else {
      Log(fmt::format("Could not serve trusted folder {}: {}", shown, lock.error().message()));
    }
    return std::nullopt;
  };
  for (const config::TrustedFolder& tf : trusted) {
    if (Stopping()) return {};
    if (!base::IsDir(tf.Path)) continue;
    if (!tf.Identity.empty() && !platform::MatchDirIdentity(tf.Path, tf.Identity, o_.home).match) continue;
    if (auto it = by_path.find(tf.Path); it != by_path.end() && it->second.Serving) continue;
    auto abs = fp::Abs(tf.Path);
    if (!abs) {
      Log(fmt::format("Could not serve trusted folder {}: {}", tf.Path, abs.error().message()));
      continue;
    }
    const std::string clean = fp::Clean(*abs);
    const std::string resolved = Resolved(clean);
    if (auto it = by_path.find(resolved); it != by_path.end()) {
      if (it->second.Serving) continue;  // tried with the serving entries
      // A stopped entry resumes under its id and name.
      config::ServedFolder entry = it->second;
      if (!entry.Identity.empty() && !platform::MatchDirIdentity(entry.Path, entry.Identity, o_.home).match) {
        stays(tf.Path, "overlaps-served");
        continue;
      }
      appcore::ServeInput in{.path = entry.Path, .name = entry.Name, .home = o_.home, .own_sync_roots = own_roots};
      appcore::ServeFacts facts = appcore::GatherServeFacts(in, index, entry.ID);
      if (auto refusal = appcore::CheckServe(facts)) {
        stays(tf.Path, refusal->code);
        continue;
      }
      auto lock = lock_for(tf.Path, facts.path);
      if (!lock) continue;
      if (!o_.cfg->SetServing(entry.ID, true)) continue;
      entry.Serving = true;
      it->second.Serving = true;
      take(Planned{.entry = entry, .lock = std::move(*lock), .trusted = true, .added = true, .shown = tf.Path});
      continue;
    }
    std::string name = appcore::DefaultServedName(fp::Base(clean), name_free);
    appcore::ServeInput in{.path = resolved, .name = name, .home = o_.home, .name_free = name_free,
                           .own_sync_roots = own_roots};
    appcore::ServeFacts facts = appcore::GatherServeFacts(in, index, "");
    if (auto refusal = appcore::CheckServe(facts)) {
      stays(tf.Path, refusal->code);
      continue;
    }
    auto lock = lock_for(tf.Path, facts.path);
    if (!lock) continue;
    asks.push_back({facts.path, platform::DirIdentity(facts.path), name});
    names.insert(name);
    index.Add(appcore::FolderKind::kServed, facts.path, "", name);
    by_path.emplace(facts.path, config::ServedFolder{.Name = name, .Path = facts.path, .Serving = true});
    fresh.push_back(Planned{.lock = std::move(*lock), .trusted = true, .added = true, .shown = tf.Path});
  }
  std::vector<base::Result<config::ServedFolder>> added = o_.cfg->AddServedFolders(asks);
  for (size_t i = 0; i < added.size(); i++) {
    if (!added[i] && added[i].error().Is(config::kServedNameTaken)) {
      // A serve made meanwhile (not by this start) took the name: another one.
      const std::string& path = asks[i].path;
      std::string name = appcore::DefaultServedName(
          fp::Base(path), [this](const std::string& n) { return o_.cfg->ServedNameAvailable(n); });
      added[i] = o_.cfg->AddServedFolder(path, asks[i].identity, name);
    }
    if (!added[i]) {
      Log(fmt::format("Could not serve trusted folder {}: {}", fresh[i].shown, added[i].error().message()));
      continue;  // its lock goes with fresh
    }
    fresh[i].entry = std::move(*added[i]);
    take(std::move(fresh[i]));
  }
  return plan;
}

bool Mounts::MountPlanned(Planned& p) {
  auto withdrawn = [&] {
    std::lock_guard lk(start_mu_);
    return withdrawn_.contains(p.entry.Name);
  };
  if (withdrawn()) return true;  // stopped before its turn: its lock goes with p
  auto st = MountHeld(std::move(p.lock), p.entry);
  if (st && withdrawn()) {
    // Stopped while it was being mounted: the stop found no mount to tear down.
    TeardownServedMount(p.entry.ID, p.entry.Name);
    return true;
  }
  if (!st) {
    Log(fmt::format("Could not serve {}folder {}: {}", p.trusted ? "trusted " : "", p.shown, st.error().message()));
    if (p.added) o_.cfg->SetServing(p.entry.ID, false);
    return false;
  }
  Log(fmt::format("Serving {}folder {} at {}", p.trusted ? "trusted " : "", p.shown, Address(p.entry)));
  return true;
}

void Mounts::Settled(const Planned& p) {
  {
    std::lock_guard lk(start_mu_);
    pending_.erase(p.entry.Name);
  }
  start_cv_.notify_all();
}

bool Mounts::Pending(const std::string& name) const {
  std::lock_guard lk(start_mu_);
  return planning_ || pending_.contains(name);
}

}  // namespace fernwick::servedmount
