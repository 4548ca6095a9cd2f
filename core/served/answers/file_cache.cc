#include "core/served/answers/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/http/header.h"

namespace fernwick::servedfront {
namespace {

SysTime ModTime(const struct stat& st) {
  return SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                               std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The identity of the regular file rel below the folder dir_fd, no link
// followed at its end; none when it is missing or something else.
std::optional<base::FileIdentity> RegularAt(int dir_fd, const std::string& rel) {
  struct stat st {};
  if (::fstatat(dir_fd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return base::FileIdentityOf(st);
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

}  // namespace

CachedFile::~CachedFile() {
  if (fd >= 0) ::close(fd);
}

FileCache::FileCache(std::string root, FileCacheLimits limits) : root_(std::move(root)), limits_(limits) {
  root_fd_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

bool FileCache::TripwireLocked() {
  // Opened with the first file kept: a folder nobody reads holds no
  // watch of its own.
  if (tripwire_) return true;
  if (root_fd_ < 0 || root_.empty() || root_.front() != '/') return false;
  if (auto t = base::ChangeTripwire::Open()) tripwire_ = std::move(*t);
  return tripwire_ != nullptr;
}

FileCache::~FileCache() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

size_t FileCache::size() const {
  std::shared_lock lk(mu_);
  return files_.size();
}

void FileCache::ResetLocked() {
  files_.clear();
  missing_.clear();
  missing_order_.clear();
  order_.clear();
  watched_.clear();
  bytes_ = 0;
  generation_++;
  // A new tripwire with the next file kept: a folder removed and made
  // again under the same name must be watched again.
  tripwire_.reset();
}

void FileCache::EraseLocked(std::string_view rel, const CachedFile* file) {
  auto it = files_.find(rel);
  if (it == files_.end() || (file != nullptr && it->second.file.get() != file)) return;
  bytes_ -= it->second.file->bytes.size();
  order_.erase(it->second.order);
  files_.erase(it);
}

bool FileCache::WatchWayLocked(const std::string& rel) {
  size_t end = 0;
  while (true) {
    std::string folder = end == 0 ? root_ : root_ + "/" + rel.substr(0, end);
    if (!watched_.contains(folder)) {
      if (watched_.size() >= limits_.folders || !tripwire_->Watch(folder)) return false;
      watched_.insert(std::move(folder));
    }
    const size_t slash = rel.find('/', end == 0 ? 0 : end + 1);
    if (slash == std::string::npos) return true;
    end = slash;
  }
}

bool FileCache::ResetIfChanged() {
  std::unique_lock lk(mu_);
  if (!tripwire_ || !tripwire_->Pending()) return false;
  ResetLocked();
  return true;
}

bool FileCache::KnownMissing(std::string_view rel) {
  {
    std::shared_lock lk(mu_);
    if (!tripwire_ || missing_.empty()) return false;
    if (!tripwire_->Pending()) return missing_.contains(rel);
  }
  ResetIfChanged();
  return false;
}

void FileCache::NoteMissing(const std::string& rel) {
  if (rel.empty() || limits_.missing == 0) return;
  uint64_t generation = 0;
  {
    std::unique_lock lk(mu_);
    if (missing_.contains(rel) || !TripwireLocked()) return;
    if (!WatchWayLocked(rel)) return;
    if (tripwire_->Pending()) {
      ResetLocked();
      return;
    }
    generation = generation_;
  }
  // Every folder on the way is watched from here on: the name must still be
  // missing.
  struct stat st {};
  if (::fstatat(root_fd_, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return;
  std::unique_lock lk(mu_);
  if (!tripwire_ || generation_ != generation || missing_.contains(rel)) return;
  if (tripwire_->Pending()) {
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

std::shared_ptr<const CachedFile> FileCache::Find(std::string_view rel) {
  std::shared_ptr<const CachedFile> file;
  bool changed = false;
  {
    std::shared_lock lk(mu_);
    if (!tripwire_ || files_.empty()) return nullptr;
    changed = tripwire_->Pending();
    if (!changed) {
      auto it = files_.find(rel);
      if (it == files_.end()) return nullptr;
      file = it->second.file;
    }
  }
  if (changed) {
    ResetIfChanged();
    return nullptr;
  }
  struct stat st {};
  if (::fstat(file->fd, &st) != 0 || base::FileIdentityOf(st) != file->id) {
    std::unique_lock lk(mu_);
    EraseLocked(rel, file.get());
    return nullptr;
  }
  return file;
}

std::shared_ptr<const CachedFile> FileCache::Keep(const std::string& rel, const std::string& real, int fd, const struct stat& st,
                     std::string type) {
  if (!S_ISREG(st.st_mode) || st.st_size < 0 || limits_.entries == 0) return nullptr;
  const bool whole = static_cast<uint64_t>(st.st_size) <= limits_.file;
  if (whole && static_cast<uint64_t>(st.st_size) > limits_.bytes) return nullptr;
  // Only a file reached with no link on its way.
  if (rel.empty() || real.size() != root_.size() + 1 + rel.size() || !real.starts_with(root_) ||
      real[root_.size()] != '/' || !real.ends_with(rel))
    return nullptr;
  const base::FileIdentity id = base::FileIdentityOf(st);
  if (!base::SettledBefore(id, base::FileClockNowNs())) return nullptr;
  uint64_t generation = 0;
  {
    std::unique_lock lk(mu_);
    if (files_.contains(rel) || !TripwireLocked()) return nullptr;
    if (!WatchWayLocked(rel)) return nullptr;
    if (tripwire_->Pending()) {
      ResetLocked();
      return nullptr;
    }
    generation = generation_;
  }
  // Every folder on the way is watched from here on; the name must still
  // lead to the open file, and the file must not change while it is read.
  if (RegularAt(root_fd_, rel) != id) return nullptr;
  auto file = std::make_shared<CachedFile>();
  file->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (file->fd < 0) return nullptr;
  file->size = st.st_size;
  if (whole && !ReadAll(fd, static_cast<size_t>(st.st_size), &file->bytes)) return nullptr;
  struct stat after {};
  if (::fstat(fd, &after) != 0 || base::FileIdentityOf(after) != id) return nullptr;
  file->id = id;
  file->mod_time = ModTime(st);
  file->etag = WeakStatETag(st.st_size, file->mod_time);
  file->last_modified = http::FormatHTTPDate(std::chrono::time_point_cast<std::chrono::seconds>(file->mod_time));
  file->type = std::move(type);

  std::unique_lock lk(mu_);
  if (!tripwire_ || generation_ != generation || files_.contains(rel)) return nullptr;
  if (tripwire_->Pending()) {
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

}  // namespace fernwick::servedfront
