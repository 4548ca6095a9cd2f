#include "core/program/sites/tiers.h"

#include <set>

#include <fmt/format.h>

#include "core/system/watch/folder_changes.h"
#include "core/trust/code_identity/signature.h"
#include "core/system/platform/download_mark.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {
namespace fp = base::filepath;

Tiers::Tiers(Env env) : env_(std::move(env)) {
  if (!env_.clock) env_.clock = &base::SystemClock();
}

void Tiers::Log(std::string_view line) const {
  if (env_.log) env_.log(line);
}

const tier::Store* Tiers::Store() {
  std::lock_guard lk(mu_);
  if (store_) return &*store_;
  if (env_.config_dir.empty()) return nullptr;
  auto opened = tier::Store::Open(fp::Join(env_.config_dir, "trust"), *env_.clock);
  if (!opened) {
    Log(fmt::format("Could not open the record of trusted documents: {}", opened.error().message()));
    return nullptr;
  }
  if (!opened->Upgrade().second) {
    std::vector<std::string> folders;
    if (env_.trusted_folders) {
      for (const std::string& f : env_.trusted_folders()) folders.push_back(tier::ClosedPath(f));
    }
    if (auto st = opened->MarkUpgrade(folders); !st) {
      Log(fmt::format("Could not record the upgrade of trusted documents: {}", st.error().message()));
    }
    KeepTeamAllows(*opened);
    TrustRecentDocuments(*opened);
  }
  store_.emplace(std::move(*opened));
  // Verdicts are kept only while the store's records can be seen to stay.
  std::vector<std::string> folders = {store_->dir()};
  for (const char* kind : {"code", "mine", "seen", "answer"}) folders.push_back(fp::Join(store_->dir(), kind));
  if (auto changes = filewatch::FolderChanges::Watch(folders)) {
    store_changes_ = std::move(*changes);
  } else {
    Log(fmt::format("Trusted documents are judged afresh at every look: {}", changes.error().message()));
  }
  return &*store_;
}

void Tiers::KeepTeamAllows(const tier::Store& store) {
  if (!env_.earlier_allows) return;
  std::set<std::string> done;
  for (const std::string& asked : env_.earlier_allows()) {
    const std::string path = tier::ClosedPath(asked);
    if (!done.insert(path).second) continue;
    if (!env_.scope || env_.scope(path) == "local") continue;
    auto info = base::Stat(path);
    if (!info || static_cast<size_t>(info->size) > tier::kMaxCodeBytes) continue;
    auto bytes = base::ReadFileLimited(path, tier::kMaxCodeBytes);
    if (!bytes) continue;
    auto set = codeset::Of(*bytes);
    if (!set || set->Hash.empty()) continue;
    if (auto st = store.Allow(path, tier::BoundCode(*set)); !st) {
      Log(fmt::format("Could not keep the earlier allow for {}: {}", path, st.error().message()));
    }
  }
}

void Tiers::TrustRecentDocuments(const tier::Store& store) {
  if (!env_.recent_documents) return;
  for (const std::string& path : env_.recent_documents()) {
    if (!base::Stat(path)) continue;
    auto digest = platform::MarkDigest(path);
    if (digest && !digest->empty()) continue;
    auto made = store.NoteSeen(path, false);
    if (made && *made) {
      if (auto st = store.TrustPath(path, false, "upgrade"); !st) {
        Log(fmt::format("Could not record {} as the person's own: {}", path, st.error().message()));
      }
    }
  }
}

base::Result<codeset::Set> Tiers::CodeSetOfData(const std::string& path, std::string_view bytes) {
  std::string sum = base::Sha256(bytes);
  {
    std::lock_guard lk(mu_);
    auto it = code_sets_.find(path);
    if (it != code_sets_.end() && it->second.sum == sum) return it->second.set;
  }
  codeset::Set set = TRY(codeset::Of(bytes));
  std::lock_guard lk(mu_);
  computed_++;
  RememberLocked(path, std::move(sum), set, std::nullopt);
  return set;
}

void Tiers::RememberLocked(const std::string& path, std::string sum, const codeset::Set& set,
                           std::optional<FileKey> file) {
  if (code_sets_.size() >= kCacheLimit && !code_sets_.contains(path)) code_sets_.clear();
  code_sets_[path] = Cached{std::move(sum), set, file};
}

std::optional<codeset::Set> Tiers::CodeSetOfFile(const std::string& path, const std::optional<FileKey>& key) {
  {
    std::lock_guard lk(mu_);
    auto it = code_sets_.find(path);
    if (key && it != code_sets_.end() && it->second.file == key) return it->second.set;
    byte_reads_++;
  }
  auto bytes = base::ReadFileLimited(path, tier::kMaxCodeBytes);
  if (!bytes) return std::nullopt;
  // The file as it was read: a write after the look above gives another
  // key at the next look, and the bytes are read again then.
  auto set = CodeSetOfData(path, *bytes);
  if (!set) return std::nullopt;
  std::lock_guard lk(mu_);
  if (auto it = code_sets_.find(path); it != code_sets_.end()) it->second.file = key;
  return std::move(*set);
}

size_t Tiers::Computed() const {
  std::lock_guard lk(mu_);
  return computed_;
}

size_t Tiers::ReadsOfBytes() const {
  std::lock_guard lk(mu_);
  return byte_reads_;
}

namespace {

// A file time this close to now may still be shared by a write to come
// (file times move in coarse ticks): what was read under it is not kept.
constexpr auto kSettling = std::chrono::milliseconds(100);

bool Settled(base::SysTime t, base::SysTime now) { return t + kSettling < now || t > now + kSettling; }

}  // namespace

std::optional<Tiers::FileKey> Tiers::KeyOf(const base::Result<base::FileInfo>& info, base::SysTime now) {
  if (!info || !Settled(info->mtime, now) || !Settled(info->ctime, now)) return std::nullopt;
  return FileKey{info->dev, info->ino, info->size, info->mtime, info->ctime};
}

Tiers::Judged Tiers::Read(const std::string& asked) {
  const std::string path = tier::ClosedPath(asked);
  const tier::Store* store = Store();
  if (!store) {
    Judged out;
    out.verdict.reason = std::string(tier::kUnrecorded);
    return out;
  }
  const bool team = env_.scope && env_.scope(path) != "local";
  const base::SysTime now = env_.clock->Now();
  auto info = base::Stat(path);
  std::optional<FileKey> file = KeyOf(info, now);
  std::optional<uint64_t> records;
  {
    std::lock_guard lk(mu_);
    if (store_changes_) records = store_changes_->Generation();
  }
  const bool keep = file && records;
  if (keep) {
    std::lock_guard lk(mu_);
    auto it = verdicts_.find(path);
    if (it != verdicts_.end() && it->second.file == *file && it->second.records == *records &&
        it->second.team == team)
      return it->second.judged;
  }
  Judged out = Judge(path, team, info, file);
  if (keep) {
    std::lock_guard lk(mu_);
    if (verdicts_.size() >= kCacheLimit && !verdicts_.contains(path)) verdicts_.clear();
    verdicts_[path] = KeptVerdict{*file, *records, team, out};
  }
  return out;
}

Tiers::Judged Tiers::Judge(const std::string& path, bool team, const base::Result<base::FileInfo>& info,
                           const std::optional<FileKey>& file) {
  const tier::Store* store = Store();
  Judged out;
  tier::Input in;
  in.path = path;
  in.team = team;
  if (!MadeByFernwick(path)) {
    auto digest = platform::MarkDigest(path);
    in.downloaded = digest && !digest->empty();
  }
  if (info && info->is_regular && static_cast<size_t>(info->size) <= tier::kMaxCodeBytes) {
    in.set = CodeSetOfFile(path, file);
  }
  in.unreadable = !in.set;
  out.readable = in.set.has_value();
  auto [seen, was_seen] = store->Seen(path);
  if (was_seen || in.unreadable) {
    in.developer = seen.developer;
  } else {
    auto signer = codeset::Verify(codeset::EmbeddedKeys(), *in.set);
    tier::Sight sight{.path = path,
                      .code = tier::ReachesUnpinned(*in.set) ? std::string() : tier::BoundCode(*in.set),
                      .downloaded = in.downloaded,
                      .broken_signature = !signer && !signer.error().Is(codeset::kNotSigned),
                      .developer = store->Developer(),
                      .changed = platform::WrittenAt(path)};
    if (auto st = store->Note(sight); !st) {
      Log(fmt::format("Could not record the first sight of {}: {}", path, st.error().message()));
    }
    in.developer = store->Seen(path).first.developer;
  }
  out.verdict = store->Of(in);
  return out;
}

bool Tiers::MadeByFernwick(const std::string& path) {
  const tier::Store* store = Store();
  if (!store) return false;
  auto [mine, found] = store->PathTrust(path);
  if (!found || (mine.how != "created" && mine.how != "new-document")) return false;
  if (mine.marked) return true;
  return !platform::FileDownloadMark(path) && !store->Seen(path).first.downloaded;
}

bool Tiers::Stranger(const std::string& path) {
  tier::Verdict v = Read(path).verdict;
  if (v.tier != tier::Tier::kUnknown) return false;
  if (v.reason == tier::kDownloaded || v.reason == tier::kBrokenSignature) return true;
  if (v.reason == tier::kUnreadable) return !MadeByFernwick(path) && platform::FileDownloadMark(path);
  return false;
}

bool Tiers::AIEditFiles(const std::string& path) { return Read(path).verdict.Trusted(); }

base::Status Tiers::TrustDocument(const std::string& asked, std::string_view how) {
  const tier::Store* store = Store();
  if (!store) return base::Fail(std::string(kNoTierStore));
  const std::string path = tier::ClosedPath(asked);
  std::optional<codeset::Set> set;
  if (auto bytes = base::ReadFile(path)) {
    if (auto s = CodeSetOfData(path, *bytes)) set = std::move(*s);
  }
  bool marked = store->Seen(path).first.downloaded || platform::FileDownloadMark(path);
  TRY(store->TrustPath(path, marked, how));
  // Code that loads what can change underneath it is trusted by its path only.
  if (set && (set->Parts > 0 || set->PartsV2 > 0) && !tier::ReachesUnpinned(*set)) {
    TRY(store->TrustCodeViaPath(tier::BoundCode(*set), path, how));
  }
  return base::Ok();
}

base::Status Tiers::RecordMadeDocument(const std::string& asked, std::string_view how) {
  const tier::Store* store = Store();
  if (!store) return base::Fail(std::string(kNoTierStore));
  const std::string path = tier::ClosedPath(asked);
  bool marked = platform::FileDownloadMark(path) || store->Seen(path).first.downloaded;
  TRY(store->NoteSeen(path, marked));
  return store->TrustPath(path, marked, how);
}

base::Status Tiers::AllowDocument(const std::string& path, std::string_view code) {
  const tier::Store* store = Store();
  if (!store) return base::Fail(std::string(kNoTierStore));
  return store->Allow(path, code);
}

base::Status Tiers::DenyDocument(const std::string& path) {
  const tier::Store* store = Store();
  if (!store) return base::Fail(std::string(kNoTierStore));
  return store->Deny(path);
}

bool Tiers::TeamCodeChanged(const std::string& path, const tier::Verdict& v) {
  if (v.tier != tier::Tier::kTeam || v.allowed || v.denied || v.code.empty()) return false;
  const tier::Store* store = Store();
  if (!store) return false;
  auto [answer, found] = store->Answer(path);
  return found && !answer.denied && !answer.code.empty() && answer.code != v.code;
}

void Tiers::AllowTeamCode(const std::string& path, const tier::Verdict& v) {
  if (v.tier != tier::Tier::kTeam || v.code.empty()) return;
  auto resolved = fp::EvalSymlinks(path);
  const std::string p = resolved ? *resolved : fp::Clean(path);
  if (auto st = AllowDocument(p, v.code); !st) {
    Log(fmt::format("Could not record the allowed code of {}: {}", p, st.error().message()));
  }
}

namespace {

// At most this many files and folders are watched for the judged documents;
// past it their judgements are not kept.
constexpr size_t kMaxJudgedWatches = 512;

}  // namespace

uint64_t Tiers::JudgedGeneration() {
  {
    std::shared_lock lk(judged_mu_);
    if (judged_wire_ && !judged_blind_ && !judged_wire_->Tripped()) return judged_generation_;
  }
  std::unique_lock lk(judged_mu_);
  if (judged_wire_ && !judged_blind_ && !judged_wire_->Tripped()) return judged_generation_;
  // Started over: a way that changed is watched again by its names.
  judged_wire_.reset();
  judged_blind_ = false;
  return ++judged_generation_;
}

void Tiers::WatchJudged(const std::vector<std::string>& paths) {
  const tier::Store* store = Store();
  std::unique_lock lk(judged_mu_);
  if (judged_blind_) return;
  if (!judged_wire_) {
    auto wire = base::WayTripwire::Open();
    if (!wire) {
      judged_blind_ = true;
      return;
    }
    judged_wire_ = std::move(*wire);
  }
  base::WayTripwire& wire = *judged_wire_;
  bool all = true;
  if (store) {
    all = wire.WatchWay(store->dir()) && wire.WatchFolder(store->dir());
    for (const char* kind : {"code", "mine", "seen", "answer"}) all = all && wire.WatchFolder(fp::Join(store->dir(), kind));
  }
  // The scope file is often missing: its way sees it made, its own watch
  // (once it exists) a write in place.
  if (!env_.scope_file.empty()) {
    all = all && wire.WatchWay(env_.scope_file);
    (void)wire.WatchFile(env_.scope_file);
  }
  for (const std::string& asked : paths) {
    const std::string path = fp::Clean(asked);
    const std::string closed = tier::ClosedPath(path);
    all = all && wire.WatchWay(path) && wire.WatchFile(path);
    if (closed != path) all = all && wire.WatchWay(closed) && wire.WatchFile(closed);
  }
  if (!all || wire.watched() > kMaxJudgedWatches) judged_blind_ = true;
}

}  // namespace fernwick::flows
