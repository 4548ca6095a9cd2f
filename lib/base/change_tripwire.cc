#include "lib/base/change_tripwire.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

namespace base {
namespace {

constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                              IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// Each tripwire is an inotify instance, of which an account has few (128
// by default) for all its programs together: past this many at once a
// process opens no more, and leaves the rest to the others.
constexpr int kMaxOpen = 32;
std::atomic<int> open_count{0};

}  // namespace

Result<std::unique_ptr<ChangeTripwire>> ChangeTripwire::Open() {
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
  return std::unique_ptr<ChangeTripwire>(new ChangeTripwire(fd));
}

ChangeTripwire::~ChangeTripwire() {
  ::close(fd_);
  open_count.fetch_sub(1);
}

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

}  // namespace base
