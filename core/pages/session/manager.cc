#include "core/pages/session/manager.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "lib/base/filepath.h"

namespace fernwick::server::session {
namespace fp = base::filepath;

namespace {

base::Error Wrapf(std::string context, base::Error cause) { return base::Error::Wrap(context, std::move(cause)); }

}  // namespace

std::shared_ptr<Manager> Manager::New(std::string_view home) {
  return std::make_shared<Manager>(NormalizeHome(home));
}

Manager::~Manager() = default;

void Manager::SetGuard(PathTest guard) {
  std::unique_lock lock(mu_);
  guard_ = std::move(guard);
}

void Manager::SetServedOwner(PathTest owner) {
  std::unique_lock lock(mu_);
  served_owner_ = std::move(owner);
}

void Manager::SetStranger(PathTest stranger) {
  std::unique_lock lock(mu_);
  stranger_ = std::move(stranger);
}

void Manager::SetOnChange(ChangeFn fn) {
  std::unique_lock lock(mu_);
  on_change_ = std::move(fn);
}

void Manager::SetFileOnly() {
  std::unique_lock lock(mu_);
  file_only_ = true;
}

bool Manager::FileOnly() const {
  std::shared_lock lock(mu_);
  return file_only_;
}

bool Manager::HoldsStrangerLocked(const std::string& path) const {
  if (!file_only_) return false;
  return !stranger_ || stranger_(path);
}

base::Result<std::shared_ptr<File>> Manager::Register(std::string_view path, Provenance via) {
  return RegisterWith(path, via, "");
}

base::Result<std::shared_ptr<File>> Manager::RegisterWith(std::string_view path, Provenance via,
                                                          std::string_view token) {
  std::string canonical = TRY(ResolveAndValidate(path, home_dir_));
  if (HasHiddenComponent(home_dir_, canonical))
    return base::Failf("path {} contains a hidden component", Q(canonical));

  std::unique_lock lock(mu_);
  if (revoked_) return base::Fail(ErrRevoked());
  if (served_owner_ && served_owner_(canonical)) return base::Fail(ErrServedFolder());
  if (guard_ && guard_(canonical)) return base::Failf("path {} is in a forbidden location", Q(canonical));

  if (auto it = by_path_.find(canonical); it != by_path_.end()) {
    if (!token.empty() && token != it->second)
      return base::Failf("path {} is already registered under another token", Q(canonical));
    std::shared_ptr<File> f = by_token_.at(it->second);
    Provenance before = f->via_;
    f->via_ = static_cast<Provenance>(f->via_ | via);
    if (Has(via, ViaOpened) && !HoldsStrangerLocked(canonical))
      (void)InstallReadRootLocked(fp::Dir(canonical), RootMark::kOpened);
    if (f->via_ != before) ChangedLocked(false);
    f->Touch();
    return f;
  }

  std::string tok(token);
  if (tok.empty()) {
    tok = TRY(GenerateToken());
  } else if (by_token_.contains(tok)) {
    return base::Failf("token for {} is already in use", Q(canonical));
  }
  auto rel = fp::Rel(home_dir_, canonical);
  if (!rel) return base::FailWrap("cannot compute relative path", rel.error());

  std::shared_ptr<File> f(new File(tok, via, on_change_));
  f->SetPaths(canonical, *rel, fp::Base(canonical));
  f->SetUsedDay(TodayDay());
  by_token_[tok] = f;
  by_path_[canonical] = tok;
  paths_changes_.fetch_add(1, std::memory_order_release);
  if (Has(via, ViaOpened) && !HoldsStrangerLocked(canonical))
    (void)InstallReadRootLocked(fp::Dir(canonical), RootMark::kOpened);
  ChangedLocked(false);
  return f;
}

base::Result<std::shared_ptr<File>> Manager::RestoreRegistration(std::string_view path, Provenance via,
                                                                 std::string_view token) {
  if (!WellFormedToken(token)) return base::Failf("restored token for {} is malformed", Q(path));
  if (via == 0 || via > 3) return base::Failf("restored provenance {} for {} is not valid", via, Q(path));
  std::string canonical = TRY(ResolveAndValidate(path, home_dir_));
  if (canonical != path) return base::Failf("path {} now resolves to {}", Q(path), Q(canonical));
  struct stat st {};
  if (::lstat(canonical.c_str(), &st) != 0)
    return base::Fail(Wrapf(fmt::format("cannot stat {}", Q(path)), base::Error::FromErrno("lstat", errno)));
  if (!S_ISREG(st.st_mode)) return base::Failf("path {} is not a regular file", Q(path));
  return RegisterWith(path, via, token);
}

base::Result<std::shared_ptr<File>> Manager::MoveRegistration(std::string_view old_path, std::string_view new_path) {
  std::string canonical = TRY(ResolveAndValidate(new_path, home_dir_));
  if (HasHiddenComponent(home_dir_, canonical))
    return base::Failf("path {} contains a hidden component", Q(canonical));
  std::string old_clean = fp::Clean(old_path);
  if (auto [inside, ok] = ContainWithinHome(home_dir_, old_clean); ok) old_clean = inside;

  std::shared_ptr<File> f;
  std::string old_key;
  {
    std::shared_lock lock(mu_);
    if (revoked_) return base::Fail(ErrRevoked());
    auto it = by_path_.find(old_clean);
    if (it == by_path_.end()) {
      for (auto i = by_path_.begin(); i != by_path_.end(); ++i) {
        if (SamePath(i->first, old_clean)) {
          it = i;
          break;
        }
      }
    }
    if (it == by_path_.end()) return base::Fail(ErrNotExist());
    old_key = it->first;
    f = by_token_.at(it->second);
  }
  auto rel = fp::Rel(home_dir_, canonical);
  if (!rel) return base::FailWrap("cannot compute relative path", rel.error());

  std::lock_guard doc_lock(*f);
  std::unique_lock lock(mu_);
  if (revoked_) return base::Fail(ErrRevoked());
  if (served_owner_ && served_owner_(canonical)) return base::Fail(ErrServedFolder());
  if (guard_ && guard_(canonical)) return base::Failf("path {} is in a forbidden location", Q(canonical));
  auto it = by_path_.find(old_key);
  if (it == by_path_.end() || it->second != f->Token()) return base::Fail(ErrNotExist());
  if (auto n = by_path_.find(canonical); n != by_path_.end() && n->second != f->Token())
    return base::Failf("path {} is already registered under another token", Q(canonical));

  bool stranger = HoldsStrangerLocked(canonical);
  std::string old_rel = f->Rel();
  by_path_.erase(it);
  std::string old_dir = fp::Dir(old_key);
  if (old_dir != fp::Dir(canonical) || stranger) ReleaseOpenedRootLocked(old_dir);
  by_path_[canonical] = f->Token();
  paths_changes_.fetch_add(1, std::memory_order_release);
  f->SetMovedPaths(canonical, *rel, fp::Base(canonical), old_key, old_rel);
  if (Has(f->via_, ViaOpened) && !stranger)
    (void)InstallReadRootLocked(fp::Dir(canonical), RootMark::kOpened);
  ChangedLocked(false);
  return f;
}

bool Manager::Unregister(std::string_view path) {
  std::unique_lock lock(mu_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return false;
  std::string key = it->first;
  by_token_.erase(it->second);
  by_path_.erase(it);
  paths_changes_.fetch_add(1, std::memory_order_release);
  ReleaseOpenedRootLocked(fp::Dir(key));
  ChangedLocked(true);
  return true;
}

std::shared_ptr<File> Manager::Lookup(std::string_view token) {
  std::shared_lock lock(mu_);
  auto it = by_token_.find(token);
  if (it == by_token_.end()) return nullptr;
  it->second->Touch();
  return it->second;
}

std::shared_ptr<File> Manager::LookupByPath(std::string_view path) const {
  std::shared_lock lock(mu_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return nullptr;
  return by_token_.at(it->second);
}

std::shared_ptr<File> Manager::LookupByEarlierPath(std::string_view path) const {
  std::shared_lock lock(mu_);
  for (const auto& [tok, f] : by_token_)
    if (f->AnsweredByEarlier(path)) return f;
  return nullptr;
}

Provenance Manager::Via(std::string_view path) const {
  std::shared_lock lock(mu_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return 0;
  return by_token_.at(it->second)->via_;
}

std::vector<RegistrationInfo> Manager::Registrations() const {
  std::shared_lock lock(mu_);
  std::vector<RegistrationInfo> out;
  for (const auto& [path, tok] : by_path_) out.push_back({path, by_token_.at(tok)->via_});
  return out;
}

Snapshot Manager::TakeSnapshot() const {
  std::shared_lock lock(mu_);
  Snapshot s;
  if (revoked_) return s;
  for (const auto& [path, tok] : by_path_) {
    const auto& f = by_token_.at(tok);
    s.registrations.push_back({path, f->via_, tok, f->UsedDay()});
  }
  for (const auto& [path, root] : read_roots_)
    if (root.granted && !root.once) s.granted_roots.push_back(path);
  return s;
}

std::vector<RestoreFailure> Manager::Restore(const Snapshot& snap) {
  std::vector<RestoreFailure> failures;
  for (const auto& r : snap.registrations) {
    auto f = RestoreRegistration(r.path, r.via, r.token);
    if (!f) {
      failures.push_back({r.path, f.error()});
      continue;
    }
    if (r.used > 0) (*f)->SetUsedDay(r.used);
  }
  for (const auto& root : snap.granted_roots) {
    auto s = GrantCanonicalRoot(root);
    if (!s) failures.push_back({root, s.error()});
  }
  return failures;
}

base::Status Manager::InstallReadRootLocked(const std::string& folder, RootMark mark) {
  if (revoked_) return base::Fail(ErrRevoked());
  if (folder == home_dir_) return base::Ok();
  auto it = read_roots_.find(folder);
  if (it == read_roots_.end()) {
    RootDir dir = TRY(RootDir::Open(folder));
    ReadRoot r;
    r.path = folder;
    r.root = std::move(dir);
    it = read_roots_.emplace(folder, std::move(r)).first;
  }
  switch (mark) {
    case RootMark::kOpened: it->second.opened = true; break;
    case RootMark::kGranted:
      it->second.granted = true;
      it->second.once = false;
      break;
    case RootMark::kGrantedOnce:
      if (!it->second.granted) it->second.once = true;
      it->second.granted = true;
      break;
    case RootMark::kTrusted: it->second.trusted = true; break;
  }
  return base::Ok();
}

void Manager::ReleaseOpenedRootLocked(const std::string& folder) {
  auto it = read_roots_.find(folder);
  if (it == read_roots_.end() || !it->second.opened) return;
  for (const auto& [path, tok] : by_path_) {
    if (fp::Dir(path) == folder && Has(by_token_.at(tok)->via_, ViaOpened)) return;
  }
  it->second.opened = false;
  if (!it->second.Marked()) read_roots_.erase(it);
}

}  // namespace fernwick::server::session
