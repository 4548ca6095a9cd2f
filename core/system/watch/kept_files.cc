#include "core/system/watch/kept_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "lib/base/open_at2.h"

namespace fernwick::filewatch {
namespace {

std::chrono::system_clock::time_point ModTime(const struct stat& st) {
  using Clock = std::chrono::system_clock;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// What path names when no link is followed on the whole way: the status of
// the entry, or the errno of the look (ELOOP for a link on the way).
int StatNoLinks(const std::string& path, struct stat* st) {
  open_how how{};
  how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = base::OpenAt2(AT_FDCWD, path, how);
  if (fd < 0) return errno;
  const int got = ::fstat(fd, st) == 0 ? 0 : errno;
  ::close(fd);
  return got;
}

// Reads exactly size bytes of fd from its start; false when it gives other.
bool ReadAll(int fd, size_t size, std::string* out) {
  out->resize(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out->data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  char more;
  return ::pread(fd, &more, 1, static_cast<off_t>(size)) == 0;
}

// What every cache of the process holds together: each keeps within its own
// limits, and all of them within these, so that many folders and sites
// cannot hold the descriptors the server needs for its connections.
struct ProcessBound {
  std::atomic<size_t> files{0}, bytes{0};
  std::atomic<size_t> max_files{1024}, max_bytes{size_t{128} << 20};
};
ProcessBound& Held() {
  static ProcessBound* held = new ProcessBound();  // lives as long as the process
  return *held;
}

// Counts one more file of size bytes among the process's; false (counting
// nothing) when it would pass the bound.
bool Reserve(size_t size) {
  ProcessBound& h = Held();
  if (h.files.fetch_add(1) >= h.max_files.load()) {
    h.files.fetch_sub(1);
    return false;
  }
  if (h.bytes.fetch_add(size) + size > h.max_bytes.load()) {
    h.bytes.fetch_sub(size);
    h.files.fetch_sub(1);
    return false;
  }
  return true;
}

void ReleaseHeld(size_t size) {
  Held().bytes.fetch_sub(size);
  Held().files.fetch_sub(1);
}

}  // namespace

KeptFile::~KeptFile() {
  if (fd < 0) return;
  ::close(fd);
  ReleaseHeld(bytes.size());
}

void KeptFiles::SetProcessBound(size_t files, size_t bytes) {
  Held().max_files = files;
  Held().max_bytes = bytes;
}

size_t KeptFiles::HeldByProcess() { return Held().files.load(); }

KeptFiles::KeptFiles(std::string root, KeptFileLimits limits)
    : prefix_(root.ends_with('/') ? std::move(root) : std::move(root) + "/"), limits_(limits) {}

KeptFiles::~KeptFiles() = default;

std::string KeptFiles::PathOf(std::string_view rel) const {
  std::string path = prefix_;
  path.append(rel);
  return path;
}

bool KeptFiles::TripwireLocked() {
  // Opened with the first file kept: a folder nobody reads holds no
  // watch of its own.
  if (tripwire_) return true;
  if (prefix_.front() != '/') return false;
  if (auto t = base::WayTripwire::Open()) tripwire_ = std::move(*t);
  return tripwire_ != nullptr;
}

size_t KeptFiles::size() const {
  std::shared_lock lk(mu_);
  return files_.size();
}

void KeptFiles::ResetLocked() {
  files_.clear();
  missing_.clear();
  missing_order_.clear();
  order_.clear();
  bytes_ = 0;
  generation_++;
  // A tripwire stays tripped: a new one with the next file kept.
  tripwire_.reset();
}

void KeptFiles::EraseLocked(std::string_view rel, const KeptFile* file) {
  auto it = files_.find(rel);
  if (it == files_.end() || (file != nullptr && it->second.file.get() != file)) return;
  bytes_ -= it->second.file->bytes.size();
  order_.erase(it->second.order);
  files_.erase(it);
}

bool KeptFiles::WatchWayLocked(const std::string& rel) {
  if (tripwire_->watched() >= limits_.watches) return false;
  return tripwire_->WatchWayItself(PathOf(rel)) && tripwire_->watched() <= limits_.watches;
}

bool KeptFiles::ResetIfChanged() {
  std::unique_lock lk(mu_);
  if (!tripwire_ || !tripwire_->Tripped()) return false;
  ResetLocked();
  return true;
}

bool KeptFiles::KnownMissing(std::string_view rel) {
  {
    std::shared_lock lk(mu_);
    if (!tripwire_ || missing_.empty()) return false;
    if (!tripwire_->Tripped()) return missing_.contains(rel);
  }
  ResetIfChanged();
  return false;
}

void KeptFiles::NoteMissing(const std::string& rel) {
  if (rel.empty() || limits_.missing == 0) return;
  uint64_t generation = 0;
  {
    std::unique_lock lk(mu_);
    if (missing_.contains(rel) || !TripwireLocked()) return;
    if (!WatchWayLocked(rel)) return;
    if (tripwire_->Tripped()) {
      ResetLocked();
      return;
    }
    generation = generation_;
  }
  // Every entry on the way is watched from here on: the name must still be
  // missing, with no link before the missing part.
  struct stat st {};
  if (StatNoLinks(PathOf(rel), &st) != ENOENT) return;
  std::unique_lock lk(mu_);
  if (!tripwire_ || generation_ != generation || missing_.contains(rel)) return;
  if (tripwire_->Tripped()) {
    ResetLocked();
    return;
  }
  while (!missing_order_.empty() && missing_.size() >= limits_.missing) {
    missing_.erase(missing_order_.front());
    missing_order_.pop_front();
  }
  missing_order_.push_back(rel);
  missing_.insert(rel);
}

std::shared_ptr<const KeptFile> KeptFiles::Find(std::string_view rel) {
  {
    std::shared_lock lk(mu_);
    if (!tripwire_ || files_.empty()) return nullptr;
  }
  return Lookup(rel).file;
}

KeptFiles::Look KeptFiles::Lookup(std::string_view rel) {
  Look out;
  bool changed = false;
  {
    std::shared_lock lk(mu_);
    if (!tripwire_ || (files_.empty() && missing_.empty())) return out;
    changed = tripwire_->Tripped();
    if (!changed) {
      auto it = files_.find(rel);
      if (it == files_.end()) {
        out.missing = missing_.contains(rel);
        return out;
      }
      out.file = it->second.file;
    }
  }
  if (changed) {
    ResetIfChanged();
    return out;
  }
  struct stat st {};
  if (::fstat(out.file->fd, &st) != 0 || base::FileIdentityOf(st) != out.file->id) {
    std::unique_lock lk(mu_);
    EraseLocked(rel, out.file.get());
    out.file = nullptr;
  }
  return out;
}

std::shared_ptr<const KeptFile> KeptFiles::Keep(const std::string& rel, const std::string& real, int fd,
                                                const struct stat& st, KeptFacts facts) {
  if (!S_ISREG(st.st_mode) || st.st_size < 0 || limits_.entries == 0 || rel.empty()) return nullptr;
  const bool whole = static_cast<uint64_t>(st.st_size) <= limits_.file;
  if (whole && static_cast<uint64_t>(st.st_size) > limits_.bytes) return nullptr;
  // Only a file reached with no link on its way.
  const std::string path = PathOf(rel);
  if (real != path) return nullptr;
  const base::FileIdentity id = base::FileIdentityOf(st);
  if (!base::SettledBefore(id, base::FileClockNowNs())) return nullptr;
  uint64_t generation = 0;
  {
    std::unique_lock lk(mu_);
    if (files_.contains(rel) || !TripwireLocked()) return nullptr;
    if (!WatchWayLocked(rel)) return nullptr;
    if (tripwire_->Tripped()) {
      ResetLocked();
      return nullptr;
    }
    generation = generation_;
  }
  // Every entry on the way is watched from here on; the name must still
  // lead to the open file with no link, and the file must not change while
  // it is read.
  struct stat now {};
  if (StatNoLinks(path, &now) != 0 || !S_ISREG(now.st_mode) || base::FileIdentityOf(now) != id) return nullptr;
  const size_t bytes = whole ? static_cast<size_t>(st.st_size) : 0;
  if (!Reserve(bytes)) {
    // This cache's oldest files make room, when it holds any.
    std::unique_lock lk(mu_);
    bool reserved = false;
    while (!reserved && !order_.empty()) {
      EraseLocked(order_.front(), nullptr);
      reserved = Reserve(bytes);
    }
    if (!reserved) return nullptr;
  }
  auto file = std::make_shared<KeptFile>();
  file->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (file->fd < 0) {
    ReleaseHeld(bytes);
    return nullptr;
  }
  file->size = st.st_size;
  // Counted as reserved from here on (its bytes are read into place or the
  // file gives up and counts none of them).
  file->bytes.reserve(bytes);
  if (whole && !ReadAll(fd, bytes, &file->bytes)) return nullptr;
  struct stat after {};
  if (::fstat(fd, &after) != 0 || base::FileIdentityOf(after) != id) return nullptr;
  file->id = id;
  file->st = st;
  file->mod_time = ModTime(st);
  file->facts = std::move(facts);

  std::unique_lock lk(mu_);
  if (!tripwire_ || generation_ != generation || files_.contains(rel)) return nullptr;
  if (tripwire_->Tripped()) {
    ResetLocked();
    return nullptr;
  }
  const size_t size = file->bytes.size();
  while (!order_.empty() && (files_.size() >= limits_.entries || bytes_ + size > limits_.bytes))
    EraseLocked(order_.front(), nullptr);
  order_.push_back(rel);
  bytes_ += size;
  files_.emplace(rel, Kept{file, std::prev(order_.end())});
  return file;
}

}  // namespace fernwick::filewatch
