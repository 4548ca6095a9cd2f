#include "lib/base/still_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "lib/base/open_at2.h"

namespace base {

namespace {

// How long a process out of tripwires waits before it asks for one again.
constexpr auto kRetryAfter = std::chrono::seconds(10);

// Numbers the tripwires of every StillFiles, so that a StillLook never stands
// for another tripwire than the one it found.
std::atomic<uint64_t> wires_made{0};

// A descriptor (O_PATH) on what path names with no link followed on the
// whole way, and its status; -1 when it cannot be had (ELOOP for a link on
// the way).
int OpenNoLinks(const std::string& path, struct stat* st) {
  open_how how{};
  how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = OpenAt2(AT_FDCWD, path, how);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

StillFiles& StillFiles::Shared() {
  static StillFiles* shared = new StillFiles();  // kept until exit: caches may ask during shutdown
  return *shared;
}

StillFiles::StillFiles() = default;
StillFiles::~StillFiles() {
  std::lock_guard lk(mu_);
  ResetLocked();
}

void StillFiles::ResetLocked() {
  // A tripwire stays tripped: the next Watch opens a new one.
  wire_.reset();
  for (auto& [path, held] : still_) ::close(held.fd);
  still_.clear();
  refused_.clear();
}

bool StillFiles::Still(const std::string& path, StillLook* look) {
  std::lock_guard lk(mu_);
  if (!wire_ || still_.empty()) return false;
  if (!look || look->wire != wire_number_) {
    if (wire_->Tripped()) {
      ResetLocked();
      return false;
    }
    if (look) look->wire = wire_number_;
  }
  auto it = still_.find(path);
  if (it == still_.end()) return false;
  struct stat st {};
  if (::fstat(it->second.fd, &st) == 0 && SameFileStatus(FileInfoOf(st), it->second.seen)) {
    it->second.asked = ++asks_;
    return true;
  }
  ::close(it->second.fd);
  still_.erase(it);
  return false;
}

void StillFiles::Watch(const std::string& path, const FileInfo& seen) {
  if (path.empty() || path.front() != '/') return;
  std::lock_guard lk(mu_);
  if (wire_ && wire_->Tripped()) ResetLocked();
  if (still_.contains(path) || refused_.contains(path)) return;
  // The watches of files forgotten stay with the tripwire: a new one keeps
  // their number bounded.
  if (wire_ && wire_->watched() >= 8 * kMaxFiles) ResetLocked();
  if (!wire_) {
    const auto now = std::chrono::steady_clock::now();
    if (now < retry_at_) return;
    auto w = WayTripwire::Open();
    if (!w) {
      retry_at_ = now + kRetryAfter;
      return;
    }
    wire_ = std::move(*w);
    wire_number_ = wires_made.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  if (!wire_->WatchWayItself(path) || !wire_->WatchFile(path)) return;
  // Watched from here on: what the file shows now is what it showed when
  // seen, or it differs.
  struct stat st {};
  const int fd = OpenNoLinks(path, &st);
  // A way with a link, or no plain file: never still. Kept so that each
  // later look does not watch the way anew; its watches stay, so a change
  // there forgets this with the rest.
  const bool never = fd < 0 || !S_ISREG(st.st_mode);
  if (never && refused_.size() < 8 * kMaxFiles) refused_.insert(path);
  if (fd < 0) return;
  if (!S_ISREG(st.st_mode) || !SameFileStatus(FileInfoOf(st), seen) || wire_->Tripped()) {
    ::close(fd);
    if (wire_->Tripped()) ResetLocked();
    return;
  }
  if (still_.size() >= kMaxFiles) ForgetOldestLocked();
  still_.emplace(path, Held{fd, seen, ++asks_});
}

void StillFiles::ForgetOldestLocked() {
  auto oldest = still_.begin();
  for (auto it = still_.begin(); it != still_.end(); ++it)
    if (it->second.asked < oldest->second.asked) oldest = it;
  if (oldest == still_.end()) return;
  // Its watches stay with the tripwire, which a new one replaces once
  // they are many.
  ::close(oldest->second.fd);
  still_.erase(oldest);
}

}  // namespace base
