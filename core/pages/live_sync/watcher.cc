#include "core/pages/live_sync/watcher.h"

#include <sys/stat.h>

#include "core/data/commit_record/fold.h"
#include "core/data/commit_record/ids.h"
#include "core/data/commit_record/read.h"
#include "core/history/atomic_save/atomic_write.h"
#include "core/pages/live_sync/site.h"
#include "core/system/log/logger.h"
#include "core/pages/session/file.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"

namespace fernwick::livesync {

using server::session::File;
using SysTime = std::chrono::system_clock::time_point;

namespace {

// How many recent versions are searched for the ordered one a fold follows.
constexpr int64_t kFoldVersions = 20;

StatKey KeyOf(const base::FileInfo& fi) {
  return StatKey{fi.size, fi.mtime, fi.dev, fi.ino};
}

StatKey KeyOf(const struct stat& st) {
  SysTime t = SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                    std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return StatKey{static_cast<int64_t>(st.st_size), t, static_cast<uint64_t>(st.st_dev),
                 static_cast<uint64_t>(st.st_ino)};
}

int64_t Millis(SysTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

Watcher::Watcher(versions::Store* versions, logging::Logger* log, WatcherOptions opts)
    : versions_(versions), log_(log), opts_(opts) {}

Watcher::~Watcher() { Shutdown(); }

SysTime Watcher::Now() const { return opts_.clock ? opts_.clock->Now() : std::chrono::system_clock::now(); }

ExternalHooks::Handle Watcher::OnExternalWrite(std::function<void(File&, const std::string&, std::string_view)> fn) {
  return ExternalHooks::Join(guard_hooks_, std::move(fn));
}

ExternalHooks::Handle Watcher::AfterExternalWrite(
    std::function<void(File&, const std::string&, std::string_view)> fn) {
  return ExternalHooks::Join(after_hooks_, std::move(fn));
}

std::shared_ptr<Watcher::Entry> Watcher::FindLocked(const std::string& path, const File* doc, std::string* key) {
  if (auto it = entries_.find(path); it != entries_.end()) {
    if (key) *key = it->first;
    return it->second;
  }
  for (const auto& [k, e] : entries_) {
    if ((doc && e->doc.file.get() == doc) || (!doc && e->doc.file && e->doc.file->Path() == path)) {
      if (key) *key = k;
      return e;
    }
  }
  return nullptr;
}

void Watcher::Watch(const livesync::Followed& doc) {
  if (!doc.file) return;
  std::lock_guard lk(mu_);
  if (closed_) return;
  const std::string path = doc.file->Path();
  if (auto it = entries_.find(path); it != entries_.end()) {
    it->second->refs += 1;
    it->second->rearm = true;
    return;
  }
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second->doc.file != doc.file) continue;
    auto e = it->second;  // the document moved: its entry follows it
    entries_.erase(it);
    e->refs += 1;
    e->rearm = true;
    entries_[path] = e;
    return;
  }
  auto e = std::make_shared<Entry>();
  e->doc = doc;
  e->refs = 1;
  entries_[path] = e;
  if (opts_.poll_thread && !thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  wake_.notify_all();
}

void Watcher::ReleaseLocked(const std::string& key, const std::shared_ptr<Entry>& e) {
  e->refs -= 1;
  if (e->refs > 0) return;
  e->removed = true;
  entries_.erase(key);
}

void Watcher::Unwatch(const File& doc) {
  std::lock_guard lk(mu_);
  std::string key;
  if (auto e = FindLocked(doc.Path(), &doc, &key)) ReleaseLocked(key, e);
}

void Watcher::UnwatchPath(const std::string& path, const File* doc) {
  std::lock_guard lk(mu_);
  std::string key;
  std::shared_ptr<Entry> e;
  if (auto it = entries_.find(path); it != entries_.end()) {
    key = it->first;
    e = it->second;
  } else if (doc) {
    // The document moved since the stream opened: its entry went with it.
    e = FindLocked(doc->Path(), doc, &key);
  }
  if (e) ReleaseLocked(key, e);
}

void Watcher::Poke(const std::string& path) {
  std::lock_guard lk(mu_);
  if (auto e = FindLocked(path, nullptr)) e->poke = true;
}

void Watcher::ServerWrote(const File& doc, const server::WrittenFile& written) {
  std::lock_guard lk(mu_);
  auto e = FindLocked(doc.Path(), &doc);
  if (!e) return;
  if (written.status) {
    e->own_write = KeyOf(*written.status);
    e->own_hash.clear();
  } else {
    e->own_write.reset();
    e->own_hash = written.hash;
  }
  // A candidate read before the write is stale now.
  e->pending_hash.clear();
  e->pending_empty = false;
}

bool Watcher::EmptyPending(const std::string& path) {
  std::lock_guard lk(mu_);
  auto e = FindLocked(path, nullptr);
  return e && !e->pending_hash.empty() && e->pending_empty;
}

size_t Watcher::FollowedCount() {
  std::lock_guard lk(mu_);
  return entries_.size();
}

void Watcher::Shutdown() {
  std::thread t;
  {
    std::lock_guard lk(mu_);
    if (closed_ && !thread_.joinable()) return;
    closed_ = true;
    for (auto& [k, e] : entries_) e->removed = true;
    entries_.clear();
    t = std::move(thread_);
  }
  wake_.notify_all();
  if (t.joinable()) t.join();
  std::lock_guard lk(assets_mu_);
  assets_.clear();
}

void Watcher::Loop() {
  std::unique_lock lk(mu_);
  for (;;) {
    // Parked while nothing is followed.
    wake_.wait(lk, [this] { return closed_ || !entries_.empty(); });
    if (closed_) return;
    wake_.wait_for(lk, opts_.poll, [this] { return closed_; });
    if (closed_) return;
    lk.unlock();
    Tick();
    lk.lock();
  }
}

void Watcher::Tick() {
  std::lock_guard tick(tick_mu_);
  std::vector<std::shared_ptr<Entry>> copy;
  {
    std::lock_guard lk(mu_);
    copy.reserve(entries_.size());
    for (const auto& [k, e] : entries_) copy.push_back(e);
  }
  for (const auto& e : copy) Check(e);
  if (!copy.empty()) CheckAssets();
}

void Watcher::Check(const std::shared_ptr<Entry>& e) {
  bool poked = false;
  {
    std::lock_guard lk(mu_);
    if (e->removed) return;
    if (e->rearm) e->have_stat = false;
    poked = e->poke;
    e->rearm = false;
    e->poke = false;
  }
  auto clear = [&] {
    std::lock_guard lk(mu_);
    e->pending_hash.clear();
    e->pending_empty = false;
  };
  const std::string path = e->doc.file->Path();
  auto info = base::Lstat(path);
  if (!info || !info->is_regular) {
    if (!e->absent) {
      e->absent = true;
      if (publisher_) publisher_->MarkAbsent(path);
    }
    clear();
    e->have_stat = false;
    return;
  }
  const StatKey before = KeyOf(*info);
  bool has_candidate = false, own = false;
  {
    std::lock_guard lk(mu_);
    has_candidate = !e->pending_hash.empty();
    own = e->own_write && *e->own_write == before;
    if (own) {
      e->pending_hash.clear();
      e->pending_empty = false;
    }
  }
  if (own) {
    // The file is as the server's own write left it.
    e->last_stat = before;
    e->have_stat = true;
    e->absent = false;
    return;
  }
  if (!has_candidate && e->have_stat && before == e->last_stat) return;
  if (info->size > static_cast<int64_t>(kMaxWatchedBytes)) {
    // Too large to be a page: looked at again only once it changes.
    clear();
    e->last_stat = before;
    e->have_stat = true;
    return;
  }
  reads_.fetch_add(1);
  auto data = base::ReadFileLimited(path, kMaxWatchedBytes);
  auto again = base::Lstat(path);
  if (!data || !again || !again->is_regular || KeyOf(*again) != before) {
    clear();
    e->have_stat = false;
    return;
  }
  e->last_stat = before;
  e->have_stat = true;
  e->absent = false;
  const std::string hash = versions::Hash(*data);
  if (SeedObservation(*e->doc.file, hash)) {
    clear();
    return;
  }
  const SysTime now = Now();
  bool confirmed = false;
  {
    std::lock_guard lk(mu_);
    if (e->removed) return;
    if (!e->own_hash.empty()) {
      // A write that did not tell its status: the first read after it
      // finds the server's bytes, or something newer.
      const bool same = hash == e->own_hash;
      e->own_hash.clear();
      if (same) {
        e->pending_hash.clear();
        e->pending_empty = false;
        return;
      }
    }
    if (!e->pending_hash.empty() && hash == e->pending_hash) {
      const bool empty = data->empty();
      const auto wait = empty ? opts_.empty_quiet : opts_.quiet;
      confirmed = (poked && !empty) || now - e->pending_at >= wait;
    } else {
      e->pending_hash = hash;
      e->pending_empty = data->empty();
      e->pending_at = now;
      const auto head = opts_.quiet - opts_.poll / 2;
      if (poked && !e->pending_empty && head.count() > 0) e->pending_at -= head;
    }
  }
  if (confirmed) Publish(e, hash);
}

bool Watcher::SeedObservation(File& doc, const std::string& hash) {
  std::unique_lock<File> write_lock(doc);
  return doc.NoteFirstObservation(hash);
}

bool Watcher::FoldDiskOverwrite(const livesync::Followed& doc, const std::string& key, std::string* hash,
                                std::string* bytes) {
  File& file = *doc.file;
  if (!versions_ || key.empty()) return true;
  auto recent = versions_->Recent(key, file.Path(), kFoldVersions);
  if (!recent) return true;
  std::optional<std::string> ordered;
  for (const auto& v : *recent) {
    auto b = versions_->Read(key, file.Path(), v.name);
    if (b && commitrecord::Ordered(*b)) {
      ordered = std::move(*b);
      break;
    }
  }
  // Bytes that are that version already were folded (or kept) before:
  // folding them again would rewrite the file on every confirmation.
  if (!ordered || *ordered == *bytes) return true;
  auto folded = commitrecord::OutsideFold(*bytes, *ordered, commitrecord::ProcessIDs());
  if (!folded) {
    if (log_) log_->Printf("Could not fold disk overwrite of {}: {}", file.Rel(), folded.error().message());
    return true;
  }
  if (*folded == *bytes) return true;
  auto current = base::ReadFile(file.Path());
  if (!current || versions::Hash(*current) != *hash) return false;
  docwrite::WriteEnv env;
  env.log = log_;
  if (auto st = docwrite::AtomicWriteFile(file.Path(), *folded, env); !st) {
    if (log_) log_->Printf("Could not write folded disk overwrite of {}: {}", file.Rel(), st.error().message());
    return true;
  }
  *bytes = std::move(*folded);
  *hash = versions::Hash(*bytes);
  return true;
}

void Watcher::Publish(const std::shared_ptr<Entry>& e, const std::string& confirmed_hash) {
  File& doc = *e->doc.file;
  std::unique_lock<File> write_lock(doc);
  {
    std::lock_guard lk(mu_);
    e->pending_hash.clear();
    e->pending_empty = false;
    if (e->removed) return;
  }
  if (confirmed_hash == doc.LastStableObservation()) return;
  const std::string path = doc.Path();
  auto reread = base::ReadFileLimited(path, kMaxWatchedBytes);
  if (!reread || versions::Hash(*reread) != confirmed_hash) {
    e->have_stat = false;
    return;
  }
  std::string bytes = std::move(*reread);
  std::string hash = confirmed_hash;
  const std::string key = doc.HistoryKey();
  if (!key.empty() && versions_) {
    // A save's version still on its way into the history goes first, so the
    // newest version is what stood on disk before this change (the fold
    // below looks at it too). Publications begin under the write lock held
    // here and end without it.
    doc.WaitPublications();
    if (!FoldDiskOverwrite(e->doc, key, &hash, &bytes)) {
      e->have_stat = false;
      return;
    }
    if (auto b = versions_->Backup(key, path, bytes); !b) {
      if (log_) log_->Printf("Backup of external change to {} failed: {}", doc.Rel(), b.error().message());
    }
    if (auto s = versions_->SettlePageState(key, path, bytes); !s) {
      if (log_) log_->Printf("Could not settle page state for {}: {}", doc.Rel(), s.error().message());
    }
  }
  const std::string message = doc.BaseName() + " changed on disk outside this tab";
  std::string page = bytes;
  if (e->doc.site) {
    const std::string page_url = "http://" + e->doc.site->Host() + "/" + doc.Rel();
    auto projected = e->doc.site->ProjectPage(doc, bytes, key, page_url);
    if (!projected) return;  // the site closed
    page = std::move(*projected);
  }
  const std::string etag = specwire::Etag(bytes);
  if (publisher_ && publisher_->PublishExternalChange(doc, message, page, etag)) {
    doc.RecordStableObservation(hash);
    if (log_) log_->Printf("External change detected in {}", doc.Rel());
  }
  guard_hooks_->Run(doc, key, bytes);
  write_lock.unlock();
  after_hooks_->Run(doc, doc.Path(), bytes);
  if (!key.empty() && versions_) versions_->MaybePrune(key, doc.Path());
}

void Watcher::TrackAsset(const std::shared_ptr<Site>& site, const std::string& abs_path,
                         const std::string& url_path, const struct stat& st) {
  const SysTime now = Now();
  std::lock_guard lk(assets_mu_);
  {
    std::lock_guard elk(mu_);
    if (closed_) return;
  }
  SiteAssets& sa = assets_[site.get()];
  sa.site = site;
  if (auto it = sa.assets.find(abs_path); it != sa.assets.end()) {
    it->second->url_path = url_path;
    it->second->served_at = now;
    return;
  }
  if (sa.assets.size() >= kAssetsPerSite) {
    auto oldest = sa.assets.begin();
    for (auto it = sa.assets.begin(); it != sa.assets.end(); ++it) {
      if (it->second->served_at < oldest->second->served_at) oldest = it;
    }
    sa.assets.erase(oldest);
  }
  auto w = std::make_shared<AssetWatch>();
  w->url_path = url_path;
  w->stat = KeyOf(st);
  w->present = true;
  w->served_at = now;
  sa.assets[abs_path] = std::move(w);
}

void Watcher::ForgetSite(const Site* site) {
  std::lock_guard lk(assets_mu_);
  assets_.erase(site);
}

size_t Watcher::Assets(const Site* site) {
  std::lock_guard lk(assets_mu_);
  auto it = assets_.find(site);
  return it == assets_.end() ? 0 : it->second.assets.size();
}

void Watcher::CheckAssets() {
  struct Row {
    const Site* site_key;
    std::string path;
    std::shared_ptr<AssetWatch> watch;
  };
  struct Report {
    std::shared_ptr<Site> site;
    std::string url_path, change, stamp;
  };
  std::vector<Row> rows;
  {
    std::lock_guard lk(assets_mu_);
    for (const auto& [site, sa] : assets_) {
      for (const auto& [p, w] : sa.assets) rows.push_back(Row{site, p, w});
    }
  }
  if (rows.empty()) return;
  const SysTime now = Now();
  std::vector<Report> reports;
  for (const Row& row : rows) {
    auto info = base::Lstat(row.path);
    const bool present = info && info->is_regular;
    const StatKey key = present ? KeyOf(*info) : StatKey{};
    std::lock_guard lk(assets_mu_);
    AssetWatch& w = *row.watch;
    if (present == w.present && key == w.stat) {
      w.pending = false;
      continue;
    }
    if (!w.pending || w.pending_present != present || w.pending_stat != key) {
      w.pending = true;
      w.pending_present = present;
      w.pending_stat = key;
      w.pending_at = now;
      continue;
    }
    if (now - w.pending_at < opts_.quiet) continue;
    std::string change = !present ? "unlink" : (w.present ? "change" : "add");
    w.present = present;
    w.stat = key;
    w.pending = false;
    std::string stamp = std::to_string(present ? Millis(key.mod_time) : Millis(now));
    auto sit = assets_.find(row.site_key);
    if (sit == assets_.end()) continue;
    auto site = sit->second.site.lock();
    if (!present) {
      auto ait = sit->second.assets.find(row.path);
      if (ait != sit->second.assets.end() && ait->second == row.watch) sit->second.assets.erase(ait);
      if (sit->second.assets.empty()) assets_.erase(sit);
    }
    if (site) reports.push_back(Report{std::move(site), w.url_path, std::move(change), std::move(stamp)});
  }
  for (const Report& r : reports) {
    if (publisher_) publisher_->NotifyFileChanged(r.site->Sessions(), "file-changed", r.url_path, r.change, r.stamp);
  }
}

}  // namespace fernwick::livesync
