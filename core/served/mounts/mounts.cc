#include "core/served/mounts/mounts.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/served/storage/temp_sweep.h"
#include "core/shell/planner/serve_check.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::servedmount {

namespace fp = base::filepath;

struct Mounts::Mount {
  config::ServedFolder folder;
  std::string host;
  http::Handler handler;
  base::Context ctx;
  folderlock::Lock lock;
};

namespace {

shellapi::Refusal Refusal(std::string code, std::string other_path = "", std::string other_name = "") {
  shellapi::Refusal r;
  r.code = std::move(code);
  r.other_path = std::move(other_path);
  r.other_name = std::move(other_name);
  return r;
}

Outcome Refused(shellapi::Refusal r) { return Outcome{{}, std::move(r), std::nullopt}; }
Outcome Failed(base::Error e) { return Outcome{{}, std::nullopt, std::move(e)}; }

std::string ResolvedRoot(const std::string& abs) {
  auto real = fp::EvalSymlinks(abs);
  return real ? fp::Clean(*real) : abs;
}

// Stops a folder's answers once the request's context or the folder's ends
// (the folder was stopped): body bytes are refused from then on, and a file is sent in
// slices so that a long download ends at the next slice. A short body makes
// the server close the connection. Kept bytes reach the connection as kept
// bytes (a kept stylesheet is not copied).
class CancellableWriter : public http::WriterWrapper {
 public:
  CancellableWriter(http::ResponseWriter& inner, const http::StopScope& stop) : WriterWrapper(inner), stop_(stop) {}
  base::Status Write(std::string_view data) override {
    if (stop_.Done()) return base::Fail(std::string(kNoLongerServed));
    return inner_.Write(data);
  }
  base::Status WriteKept(std::string_view data, std::shared_ptr<const void> owner) override {
    if (stop_.Done()) return base::Fail(std::string(kNoLongerServed));
    return inner_.WriteKept(data, std::move(owner));
  }
  base::Result<bool> WriteReady(std::string_view data, std::shared_ptr<const void> owner) override {
    if (stop_.Done()) return base::Fail(std::string(kNoLongerServed));
    return inner_.WriteReady(data, std::move(owner));
  }
  base::Status WriteFile(int fd, int64_t offset, int64_t length) override {
    while (length > 0) {
      if (stop_.Done()) return base::Fail(std::string(kNoLongerServed));
      int64_t n = std::min(length, kSlice);
      TRY(inner_.WriteFile(fd, offset, n));
      offset += n;
      length -= n;
    }
    return base::Ok();
  }

 private:
  static constexpr int64_t kSlice = 4 << 20;
  const http::StopScope& stop_;
};

}  // namespace

Mounts::Mounts(Options o) : o_(std::move(o)) {}

Mounts::~Mounts() {
  StopStart();
  CancelAll();
  ReleaseAll();
}

void Mounts::Log(std::string_view line) const {
  if (o_.log) o_.log(line);
}

void Mounts::Save(const std::string& reason) const {
  if (o_.save) o_.save(reason);
}

std::string Mounts::Address(const config::ServedFolder& entry) const {
  return fmt::format("http://{}.{}:{}", entry.Name, o_.product_host, o_.port ? o_.port() : 0);
}

void Mounts::ServeTrustedFolder(const std::string& path) {
  if (!o_.serve_trusted) return;
  if (auto sf = o_.cfg->ServedFolderForPath(path); sf && sf->Serving) return;
  Outcome out = ServeFolderNamed(path, "");
  if (out.error) {
    Log(fmt::format("Could not serve trusted folder {}: {}", path, out.error->message()));
  } else if (out.refusal) {
    Log(fmt::format("Trusted folder {} stays unserved: {}", path, out.refusal->code));
  } else {
    Log(fmt::format("Serving trusted folder {} at {}", path, Address(out.entry)));
  }
}

Outcome Mounts::ServeFolderNamed(const std::string& path, const std::string& name) {
  auto abs = fp::Abs(path);
  if (!abs) return Failed(abs.error());
  std::string chosen = name;
  if (chosen.empty()) {
    chosen = appcore::DefaultServedName(fp::Base(fp::Clean(*abs)),
                                        [this](const std::string& n) { return o_.cfg->ServedNameAvailable(n); });
  }
  return ServeFolder(fp::Clean(*abs), chosen);
}

std::optional<shellapi::Refusal> Mounts::CheckServe(const std::string& path, const std::string& name,
                                                    const std::vector<std::string>& also_own) {
  std::string real;
  return Facts(ResolvedRoot(fp::Clean(path)), name, "", &real, also_own);
}

std::optional<shellapi::Refusal> Mounts::Facts(const std::string& path, const std::string& name,
                                               const std::string& skip_id, std::string* real_path,
                                               const std::vector<std::string>& also_own) {
  appcore::ServeInput in;
  in.path = path;
  in.name = name;
  in.home = o_.home;
  in.protected_folders = o_.protected_folders;
  for (const config::ServedFolder& sf : o_.cfg->ServedFolderList()) {
    if (!skip_id.empty() && sf.ID == skip_id) continue;
    in.served.push_back({sf.ID, sf.Name, sf.Path, sf.Identity, sf.Serving});
  }
  for (const config::TrustedFolder& tf : o_.cfg->TrustedFolderList()) {
    if (!skip_id.empty() && tf.ID == skip_id) continue;
    in.trusted.push_back({tf.ID, tf.Path, tf.Identity, tf.OwnAddress});
  }
  in.name_free = [this, skip_id, name](const std::string& n) -> base::Status {
    if (!skip_id.empty() && n == name) return base::Ok();
    return o_.cfg->ServedNameAvailable(n);
  };
  if (o_.own_sync_roots) in.own_sync_roots = o_.own_sync_roots();
  in.own_sync_roots.insert(in.own_sync_roots.end(), also_own.begin(), also_own.end());
  appcore::ServeFacts facts = appcore::GatherServeFacts(in);
  *real_path = facts.path;
  return appcore::CheckServe(facts);
}

Outcome Mounts::ServeFolder(const std::string& path, const std::string& name) {
  auto abs = fp::Abs(path);
  if (!abs) return Failed(abs.error());
  std::string chosen = name;
  if (chosen.empty()) {
    chosen = appcore::DefaultServedName(fp::Base(fp::Clean(*abs)),
                                        [this](const std::string& n) { return o_.cfg->ServedNameAvailable(n); });
  }
  const std::string resolved = ResolvedRoot(fp::Clean(*abs));
  if (auto existing = o_.cfg->ServedFolderForPath(resolved)) {
    // A serving entry that this process could not mount at start (missing
    // then, or held by another process) is mounted now, checked as start-up
    // checks it, so that the address given back answers with the folder.
    if (existing->Serving) {
      // (A folder the start is mounting answers its address once mounted.)
      if (Mounted(existing->Name) || Pending(existing->Name)) return Outcome{*existing, std::nullopt, std::nullopt};
      if (!base::IsDir(existing->Path)) return Refused(Refusal("not-a-folder", existing->Path));
      if (!existing->Identity.empty() &&
          !platform::MatchDirIdentity(existing->Path, existing->Identity, o_.home).match) {
        return Refused(Refusal("overlaps-served", existing->Path, existing->Name));
      }
      auto st = MountServed(*existing);
      if (!st && folderlock::IsBusy(st.error())) return Refused(Refusal("served-elsewhere", existing->Path));
      if (!st) return Failed(st.error());
      Log(fmt::format("Serving folder {} at {}", existing->Path, Address(*existing)));
      return Outcome{*existing, std::nullopt, std::nullopt};
    }
    return ResumeServedFolder(*existing);
  }
  std::string real;
  if (auto refusal = Facts(resolved, chosen, "", &real)) return Refused(std::move(*refusal));
  auto lock = folderlock::Acquire(o_.lock_dir, real);
  if (!lock && folderlock::IsBusy(lock.error())) return Refused(Refusal("served-elsewhere", real));
  if (!lock) return Failed(lock.error());
  if (o_.close_sites) o_.close_sites(real);
  std::string identity = platform::DirIdentity(real);
  auto added = o_.cfg->AddServedFolder(real, identity, chosen);
  if (!added) return Failed(added.error());  // the lock goes with its scope
  Save("serve " + added->Name);
  if (auto st = MountHeld(std::move(*lock), *added); !st) {
    o_.cfg->SetServing(added->ID, false);
    Save("failed serve " + added->Name);
    return Failed(st.error());
  }
  return Outcome{*added, std::nullopt, std::nullopt};
}

Outcome Mounts::ResumeServedFolder(config::ServedFolder entry) {
  if (!entry.Identity.empty() && !platform::MatchDirIdentity(entry.Path, entry.Identity, o_.home).match) {
    return Refused(Refusal("overlaps-served", entry.Path, entry.Name));
  }
  std::string real;
  if (auto refusal = Facts(entry.Path, entry.Name, entry.ID, &real)) return Refused(std::move(*refusal));
  auto lock = folderlock::Acquire(o_.lock_dir, real);
  if (!lock && folderlock::IsBusy(lock.error())) return Refused(Refusal("served-elsewhere", real));
  if (!lock) return Failed(lock.error());
  if (o_.close_sites) o_.close_sites(real);
  if (!o_.cfg->SetServing(entry.ID, true)) {
    return Failed(base::Error(fmt::format("no served folder with id \"{}\"", entry.ID)));
  }
  entry.Serving = true;
  Save("serve " + entry.Name);
  if (auto st = MountHeld(std::move(*lock), entry); !st) {
    o_.cfg->SetServing(entry.ID, false);
    Save("failed serve " + entry.Name);
    return Failed(st.error());
  }
  return Outcome{entry, std::nullopt, std::nullopt};
}

base::Status Mounts::MountServed(const config::ServedFolder& entry) {
  auto lock = folderlock::Acquire(o_.lock_dir, entry.Path);
  if (!lock) return std::unexpected(lock.error());
  return MountHeld(std::move(*lock), entry);  // a failure lets the lock go
}

base::Status Mounts::MountHeld(folderlock::Lock lock, const config::ServedFolder& entry) {
  auto m = std::make_shared<Mount>();
  m->host = fmt::format("{}.{}:{}", entry.Name, o_.product_host, o_.port ? o_.port() : 0);
  if (!o_.host) return base::Fail("servedmount: no served-folder host");
  // What killed writers left in the folder goes before it serves: a save's
  // spare page file or temporary names a process that is gone.
  (void)served::SweepDeadTemporaries(entry.Path, served::MountSweepOptions());
  m->handler = TRY(o_.host->AddRoot({.ID = entry.ID, .Path = entry.Path, .PublicHost = m->host}));
  m->folder = entry;
  m->ctx = base::WithCancel(base::Background());
  m->lock = std::move(lock);
  std::shared_ptr<Mount> replaced;
  {
    std::unique_lock lk(mu_);
    auto& slot = by_name_[entry.Name];
    replaced = std::exchange(slot, m);
  }
  if (replaced) {
    if (replaced->folder.ID != entry.ID) o_.host->RemoveRoot(replaced->folder.ID);
    replaced->ctx.Cancel();
    (void)replaced->lock.Release();
  }
  if (o_.mounted) o_.mounted(entry, m->host);
  return base::Ok();
}

base::Status Mounts::StopServing(const std::string& id, std::vector<std::string>* unsaved) {
  auto entry = o_.cfg->ServedFolderByID(id);
  if (!entry) return base::Fail(fmt::format("no served folder with id \"{}\"", id));
  if (o_.unsaved_under) {
    std::vector<std::string> docs = o_.unsaved_under(entry->Path);
    if (!docs.empty()) {
      std::string text = fmt::format("{} document(s) have edits that are not saved yet", docs.size());
      if (unsaved) *unsaved = std::move(docs);
      return std::unexpected(base::Error(text, kUnsavedEdits));
    }
  }
  if (o_.release) {
    auto kept = o_.release(id);
    if (!kept) {
      Log(fmt::format("The live-room service did not answer while stopping {}: {}", entry->Name,
                      kept.error().message()));
    } else if (!kept->empty()) {
      std::string text = fmt::format("{} document(s) have edits that are not saved yet", kept->size());
      if (unsaved) *unsaved = std::move(*kept);
      return std::unexpected(base::Error(text, kUnsavedEdits));
    }
  }
  o_.cfg->SetServing(id, false);
  Save("stop serving " + entry->Name);
  TeardownServedMount(id, entry->Name);
  if (o_.unmounted) o_.unmounted();
  return base::Ok();
}

void Mounts::TeardownServedMount(const std::string& id, const std::string& name) {
  {
    // A folder the start has yet to mount, or is mounting now, is not
    // mounted after all (MountPlanned looks once it has mounted it).
    std::lock_guard lk(start_mu_);
    if (pending_.contains(name)) withdrawn_.insert(name);
  }
  std::shared_ptr<Mount> m;
  {
    std::unique_lock lk(mu_);
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return;
    m = std::move(it->second);
    by_name_.erase(it);
  }
  if (o_.host) o_.host->RemoveRoot(id.empty() ? m->folder.ID : id);
  m->ctx.Cancel();
  (void)m->lock.Release();
}

std::optional<Route> Mounts::Find(const std::string& name) const {
  std::shared_lock lk(mu_);
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return Route{it->second->handler, it->second->ctx};
}

std::vector<MountedFolder> Mounts::List() const {
  std::shared_lock lk(mu_);
  std::vector<MountedFolder> out;
  out.reserve(by_name_.size());
  for (const auto& [name, m] : by_name_) out.push_back({m->folder.ID, m->folder.Path, m->host});
  return out;
}

void Mounts::CancelAll() {
  std::shared_lock lk(mu_);
  for (auto& [name, m] : by_name_) m->ctx.Cancel();
}

void Mounts::ReleaseAll() {
  std::unique_lock lk(mu_);
  for (auto& [name, m] : by_name_) (void)m->lock.Release();
}

void ServeMounted(const Route& route, http::ResponseWriter& w, http::Request& r) {
  // The request's context ends also when the folder is unmounted (made only
  // when the handler asks for it); writes fail from then on.
  http::StopScope stop(r, route.ctx);
  CancellableWriter cw(w, stop);
  route.handler(cw, r);
}

}  // namespace fernwick::servedmount
