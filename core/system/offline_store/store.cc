#include "core/system/offline_store/store.h"

#include <algorithm>
#include <utility>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/http/sniff.h"

namespace fernwick::mirror {

namespace {

constexpr int64_t kBlockSize = 4096;
constexpr int64_t kEntryCost = 512;
constexpr size_t kSniffBytes = 512;
constexpr size_t kCopyChunk = 256 << 10;

int64_t Rounded(int64_t size) { return (size + kBlockSize - 1) / kBlockSize * kBlockSize; }

// The first bytes of a stream looked at, then handed on as if unread.
class PeekReader : public http::Reader {
 public:
  explicit PeekReader(http::Reader& inner) : inner_(inner) {}
  base::Result<std::string_view> Peek(size_t n) {
    while (head_.size() < n && !ended_) {
      char buf[kSniffBytes];
      size_t got = TRY(inner_.Read(buf, std::min(sizeof buf, n - head_.size())));
      if (got == 0) ended_ = true;
      head_.append(buf, got);
    }
    return std::string_view(head_);
  }
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (off_ < head_.size()) {
      size_t k = std::min(n, head_.size() - off_);
      std::copy_n(head_.data() + off_, k, buf);
      off_ += k;
      return k;
    }
    if (ended_) return size_t{0};
    return inner_.Read(buf, n);
  }

 private:
  http::Reader& inner_;
  std::string head_;
  size_t off_ = 0;
  bool ended_ = false;
};

}  // namespace

Limits DefaultLimits() {
  return Limits{.Total = 524288000, .PerFile = 26214400, .MaxAge = std::chrono::hours(24 * 180)};
}

bool Policy::AllowsType(std::string_view content_type) const {
  std::string t = base::ToLower(base::TrimSpace(content_type));
  if (base::HasPrefix(t, "image/")) return Images;
  if (base::HasPrefix(t, "video/")) return Video;
  if (base::HasPrefix(t, "audio/")) return Audio;
  return true;
}

bool Policy::AllowsDest(std::string_view dest) const {
  if (dest == "img" || dest == "image") return Images;
  if (dest == "video") return Video;
  if (dest == "audio") return Audio;
  return dest != "track";
}

Store::Store(std::string dir, Limits limits, const base::Clock* clock)
    : dir_(std::move(dir)), clock_(clock ? clock : &base::SystemClock()), limits_(limits) {
  policy_.limits = limits;
}

SysTime Store::Now() const { return clock_->Now(); }

std::string Store::BlobPath(std::string_view blob) const {
  return dir_ + "/blobs/" + std::string(blob.substr(0, 2)) + "/" + std::string(blob);
}

std::string Store::IndexPath(std::string_view origin) const {
  if (origin == kSharedOrigin) return dir_ + "/shared.json";
  return dir_ + "/origins/o-" + std::string(origin) + ".json";
}

base::Result<std::unique_ptr<Store>> Store::Open(const std::string& dir, Limits limits, const base::Clock* clock) {
  TRY(base::MkdirAll(dir + "/blobs", 0700));
  TRY(base::MkdirAll(dir + "/origins", 0700));
  std::unique_ptr<Store> s(new Store(dir, limits, clock));
  {
    std::lock_guard lk(s->mu_);
    s->LoadLocked();
    s->EnforceLocked();
  }
  // Real time: it is compared with the files' modification times.
  s->opened_ = std::chrono::system_clock::now() - std::chrono::seconds(2);
  s->sweeper_ = std::thread([p = s.get()] { p->SweepOrphans(); });
  s->timer_ = std::thread([p = s.get()] { p->TimerLoop(); });
  return s;
}

Store::~Store() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  timer_cv_.notify_all();
  if (timer_.joinable()) timer_.join();
  if (sweeper_.joinable()) sweeper_.join();
  (void)Flush();
}

void Store::SweepOrphans() {
  // Each file is judged under the lock as it is removed, so a body that a
  // store took up meanwhile (found whole on disk) is never lost.
  auto sweep = [this](const std::string& path, std::string_view name, bool temp) {
    auto fi = base::Lstat(path);
    if (!fi || fi->mtime >= opened_) return true;
    std::lock_guard lk(mu_);
    if (stopping_) return false;
    if (temp || !refs_.contains(std::string(name))) (void)base::RemoveAll(path);
    return true;
  };
  const std::string blobs = dir_ + "/blobs";
  if (auto list = base::ListDir(blobs)) {
    for (const base::DirEntry& d : *list) {
      std::string path = blobs + "/" + d.name;
      if (!d.is_dir) {
        if (base::HasPrefix(d.name, ".tmp") && !sweep(path, d.name, true)) return;
        continue;
      }
      auto inner = base::ListDir(path);
      if (!inner) continue;
      for (const base::DirEntry& f : *inner) {
        if (!sweep(path + "/" + f.name, f.name, false)) return;
      }
    }
  }
  for (const std::string& folder : {dir_ + "/origins", dir_}) {
    auto list = base::ListDir(folder);
    if (!list) continue;
    for (const base::DirEntry& d : *list) {
      if (!d.is_dir && base::HasPrefix(d.name, ".tmp") && !sweep(folder + "/" + d.name, d.name, true)) return;
    }
  }
}

void Store::AddLocked(const std::string& origin, const std::string& key, Entry e) {
  Index& idx = indexes_[origin];
  int64_t& refs = refs_[e.Blob];
  if (++refs == 1) {
    blob_sizes_[e.Blob] = e.Size;
    total_ += Rounded(e.Size);
  }
  RemoveLocked(origin, key);
  idx.entries[key] = std::move(e);
  entries_++;
  total_ += kEntryCost + static_cast<int64_t>(key.size());
}

void Store::RemoveLocked(const std::string& origin, const std::string& key) {
  auto oi = indexes_.find(origin);
  if (oi == indexes_.end()) return;
  auto ei = oi->second.entries.find(key);
  if (ei == oi->second.entries.end()) return;
  std::string blob = std::move(ei->second.Blob);
  oi->second.entries.erase(ei);
  MarkLocked(origin);
  entries_--;
  total_ -= kEntryCost + static_cast<int64_t>(key.size());
  auto ri = refs_.find(blob);
  if (ri == refs_.end() || --ri->second > 0) return;
  refs_.erase(ri);
  auto si = blob_sizes_.find(blob);
  if (si != blob_sizes_.end()) {
    total_ -= Rounded(si->second);
    blob_sizes_.erase(si);
  }
  (void)base::Remove(BlobPath(blob));
}

base::Status Store::PutStream(std::string_view origin, std::string_view address, Entry e, http::Reader& body) {
  if (!IsOriginName(origin)) return base::Fail(NotOriginError());
  std::string key = TRY(NormalizeURL(address));
  PeekReader in(body);
  if (Untyped(e.Type)) {
    std::string_view head = TRY(in.Peek(kSniffBytes));
    std::string_view sniffed = http::DetectContentType(head);
    if (sniffed != "application/octet-stream") e.Type = std::string(sniffed);
  }
  int64_t per_file;
  uint64_t gen;
  {
    std::lock_guard lk(mu_);
    per_file = limits_.PerFile;
    gen = gen_;
    if (!policy_.AllowsType(e.Type)) return base::Fail(KindNotKeptError());
  }
  const std::string blobs = dir_ + "/blobs";
  TRY(base::MkdirAll(blobs, 0700));
  base::NewFile tmp = TRY(base::NewFile::CreateTemp(blobs, ".tmp-"));
  base::Sha256Hasher hash;
  std::string buf(kCopyChunk, '\0');
  int64_t copied = 0;
  for (;;) {
    size_t want = buf.size();
    if (per_file > 0) want = static_cast<size_t>(std::min<int64_t>(want, per_file + 1 - copied));
    if (want == 0) break;
    size_t n = TRY(in.Read(buf.data(), want));
    if (n == 0) break;
    std::string_view part(buf.data(), n);
    hash.Update(part);
    TRY(tmp.Write(part));
    copied += static_cast<int64_t>(n);
  }
  TRY(tmp.Close());
  if (per_file > 0 && copied > per_file) return base::Fail(OverPerFileError());
  e.Blob = hash.FinalHex();
  if (e.Type.empty()) e.Type = "application/octet-stream";

  std::lock_guard lk(mu_);
  if (gen != gen_) return base::Ok();
  if (!policy_.AllowsType(e.Type)) return base::Fail(KindNotKeptError());
  if (limits_.PerFile > 0 && copied > limits_.PerFile) return base::Fail(OverPerFileError());
  const std::string target = BlobPath(e.Blob);
  // A file already there is this body only when it is whole: one cut short
  // by a power loss is replaced.
  auto there = base::Stat(target);
  if (!there || !there->is_regular || there->size != copied) {
    TRY(base::MkdirAll(blobs + "/" + e.Blob.substr(0, 2), 0700));
    TRY(base::Chmod(tmp.path(), 0600));
    TRY(tmp.MoveTo(target));
  }
  e.Size = copied;
  e.StoredAt = e.UsedAt = Now();
  std::string o(origin);
  AddLocked(o, key, std::move(e));
  MarkLocked(o);
  EnforceLocked();
  return base::Ok();
}

base::Status Store::Put(std::string_view origin, std::string_view address, std::string_view type,
                        std::string bytes, std::string_view via) {
  http::StringReader r(std::move(bytes));
  Entry e;
  e.Type = std::string(type);
  e.Via = std::string(via);
  return PutStream(origin, address, std::move(e), r);
}

std::optional<std::pair<std::string, Entry>> Store::LookupLocked(const std::string& origin, const std::string& key,
                                                                 bool shared) {
  std::vector<std::string> order{origin};
  if (shared && origin != kSharedOrigin) order.emplace_back(kSharedOrigin);
  for (const std::string& o : order) {
    auto oi = indexes_.find(o);
    if (oi == indexes_.end()) continue;
    auto ei = oi->second.entries.find(key);
    if (ei == oi->second.entries.end()) continue;
    auto st = base::Stat(BlobPath(ei->second.Blob));
    if (st && st->is_regular && st->size == ei->second.Size) return std::make_pair(o, ei->second);
    RemoveLocked(o, key);
  }
  return std::nullopt;
}

std::optional<OpenCopy> Store::Reader(std::string_view origin, std::string_view address) {
  auto key = NormalizeURL(address);
  if (!key || !IsOriginName(origin)) return std::nullopt;
  std::lock_guard lk(mu_);
  auto found = LookupLocked(std::string(origin), *key, true);
  if (!found) return std::nullopt;
  auto file = base::HeldFile::Open(BlobPath(found->second.Blob));
  if (!file || file->size() != found->second.Size) {
    RemoveLocked(found->first, *key);
    return std::nullopt;
  }
  Entry& held = indexes_[found->first].entries[*key];
  held.UsedAt = Now();
  MarkLocked(found->first);
  return OpenCopy{held, std::move(*file)};
}

std::optional<std::pair<Entry, std::string>> Store::Get(std::string_view origin, std::string_view address) {
  auto copy = Reader(origin, address);
  if (!copy) return std::nullopt;
  auto body = copy->file.ReadAll();
  if (!body) return std::nullopt;
  return std::make_pair(std::move(copy->entry), std::move(*body));
}

std::optional<std::string> Store::Small(std::string_view origin, std::string_view address, int64_t max_size) {
  auto copy = Reader(origin, address);
  if (!copy || copy->entry.Size > max_size) return std::nullopt;
  auto body = copy->file.ReadAll();
  if (!body) return std::nullopt;
  return std::move(*body);
}

std::optional<Entry> Store::Lookup(std::string_view origin, std::string_view address) {
  auto key = NormalizeURL(address);
  if (!key) return std::nullopt;
  std::lock_guard lk(mu_);
  auto oi = indexes_.find(origin);
  if (oi == indexes_.end()) return std::nullopt;
  auto ei = oi->second.entries.find(*key);
  if (ei == oi->second.entries.end()) return std::nullopt;
  return ei->second;
}

std::optional<SysTime> Store::StoredAt(std::string_view origin, std::string_view key) {
  std::lock_guard lk(mu_);
  auto oi = indexes_.find(origin);
  if (oi == indexes_.end()) return std::nullopt;
  auto ei = oi->second.entries.find(key);
  if (ei == oi->second.entries.end()) return std::nullopt;
  return ei->second.StoredAt;
}

void Store::Touch(std::string_view origin, std::string_view address) {
  auto key = NormalizeURL(address);
  if (!key) return;
  std::lock_guard lk(mu_);
  auto oi = indexes_.find(origin);
  if (oi == indexes_.end()) return;
  auto ei = oi->second.entries.find(*key);
  if (ei == oi->second.entries.end()) return;
  ei->second.StoredAt = ei->second.UsedAt = Now();
  MarkLocked(std::string(origin));
}

int64_t Store::Held(std::string_view origin, const std::vector<std::string>& addresses) {
  if (!IsOriginName(origin)) return 0;
  int64_t n = 0;
  std::lock_guard lk(mu_);
  for (const std::string& a : addresses) {
    auto key = NormalizeURL(a);
    if (key && LookupLocked(std::string(origin), *key, true)) n++;
  }
  return n;
}

bool Store::HeldByAny(std::string_view address) {
  auto key = NormalizeURL(address);
  if (!key) return false;
  std::lock_guard lk(mu_);
  for (const auto& [o, idx] : indexes_) {
    if (idx.entries.contains(*key)) return true;
  }
  return false;
}

std::pair<int64_t, int64_t> Store::Usage() {
  std::lock_guard lk(mu_);
  return {total_, entries_};
}

}  // namespace fernwick::mirror
