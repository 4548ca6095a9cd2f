#include "lib/base/change_tripwire.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>

#include <fmt/format.h>

#include "lib/base/filepath.h"

namespace base {
namespace {

constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                              IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

constexpr uint32_t kWayChanges =
    IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// Each tripwire is an inotify instance, of which an account has few (128
// by default) for all its programs together: past this many at once a
// process opens no more, and leaves the rest to the others.
constexpr int kMaxOpen = 32;
std::atomic<int> open_count{0};

// An inotify instance counted among the process's tripwires.
Result<int> OpenInstance() {
  if (open_count.fetch_add(1) >= kMaxOpen) {
    open_count.fetch_sub(1);
    return Fail(fmt::format("base: watch folders: {} tripwires are open already", kMaxOpen), kTooLarge);
  }
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    open_count.fetch_sub(1);
    return FailErrno("base: watch folders", err);
  }
  return fd;
}

void CloseInstance(int fd) {
  ::close(fd);
  open_count.fetch_sub(1);
}

}  // namespace

Result<std::unique_ptr<ChangeTripwire>> ChangeTripwire::Open() {
  const int fd = TRY(OpenInstance());
  return std::unique_ptr<ChangeTripwire>(new ChangeTripwire(fd));
}

ChangeTripwire::~ChangeTripwire() { CloseInstance(fd_); }

bool ChangeTripwire::Watch(const std::string& path) {
  const int wd = ::inotify_add_watch(fd_, path.c_str(), kChanges | IN_ONLYDIR | IN_DONT_FOLLOW);
  if (wd < 0) return false;
  // The kernel numbers watches upwards and gives an old folder its number
  // again.
  if (wd > last_wd_) {
    last_wd_ = wd;
    watched_++;
  }
  return true;
}

bool ChangeTripwire::Pending() const {
  int bytes = 0;
  if (::ioctl(fd_, FIONREAD, &bytes) != 0) return true;
  return bytes > 0;
}

void ChangeTripwire::Drain() {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

Result<std::unique_ptr<WayTripwire>> WayTripwire::Open() {
  const int fd = TRY(OpenInstance());
  return std::unique_ptr<WayTripwire>(new WayTripwire(fd));
}

WayTripwire::~WayTripwire() { CloseInstance(fd_); }

bool WayTripwire::AddLocked(const std::string& path, bool all, const std::string& name, uint32_t only) {
  // A folder on a way is told only of entries made, removed, moved or
  // changed in status: writes to its other files (a log beside a settings
  // file) then queue nothing. The masks of one folder add up.
  const uint32_t mask = all ? kChanges : kWayChanges;
  const int wd = ::inotify_add_watch(fd_, path.c_str(), mask | IN_MASK_ADD | IN_DONT_FOLLOW | only);
  if (wd < 0) return false;
  Watched& w = watches_[wd];
  if (all) w.all = true;
  if (!name.empty()) w.names.insert(name);
  return true;
}

bool WayTripwire::WatchWay(const std::string& path) {
  std::lock_guard lock(mu_);
  std::string at = filepath::Clean(path);
  for (std::string dir = filepath::Dir(at); dir != at; at = dir, dir = filepath::Dir(dir)) {
    if (!AddLocked(dir, false, filepath::Base(at))) return false;
  }
  return true;
}

bool WayTripwire::WatchWayItself(const std::string& path) {
  std::lock_guard lock(mu_);
  const std::string at = filepath::Clean(path);
  const std::string folder = filepath::Dir(at);
  if (folder == at || !AddLocked(folder, false, filepath::Base(at))) return false;
  // The folders above, each by itself: with only its own moves and removal
  // in the mask, the kernel queues nothing for its entries.
  for (std::string dir = folder; dir != "/";) {
    dir = filepath::Dir(dir);
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_MASK_ADD | IN_DONT_FOLLOW | IN_ONLYDIR);
    if (wd < 0) return false;
    (void)watches_[wd];
  }
  return true;
}

bool WayTripwire::WatchFile(const std::string& path) {
  std::lock_guard lock(mu_);
  return AddLocked(path, true, "");
}

bool WayTripwire::WatchFolder(const std::string& path) {
  std::lock_guard lock(mu_);
  return AddLocked(path, true, "", IN_ONLYDIR);
}

size_t WayTripwire::watched() const {
  std::lock_guard lock(mu_);
  return watches_.size();
}

bool WayTripwire::Tripped() {
  if (tripped_.load(std::memory_order_acquire)) return true;
  int bytes = 0;
  if (::ioctl(fd_, FIONREAD, &bytes) != 0) {
    tripped_.store(true, std::memory_order_release);
    return true;
  }
  if (bytes == 0) return false;
  std::lock_guard lock(mu_);
  ReadLocked();
  return tripped_.load(std::memory_order_acquire);
}

void WayTripwire::ReadLocked() {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const bool more = n > static_cast<ssize_t>(sizeof buf) - static_cast<ssize_t>(sizeof(inotify_event) + NAME_MAX + 1);
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      bool matters = (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0;
      if (!matters) {
        auto it = watches_.find(e->wd);
        // A name the kernel pads with zero bytes.
        const std::string_view name = e->len ? std::string_view(e->name) : std::string_view();
        matters = it == watches_.end() || it->second.all || name.empty() || it->second.names.contains(name);
      }
      if (matters) tripped_.store(true, std::memory_order_release);
    }
    if (!more) return;
  }
}

}  // namespace base
