#include "core/system/watch/folder_changes.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/format.h>

namespace fernwick::filewatch {
namespace {

constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The events after which a folder is no longer watched as it was.
constexpr uint32_t kLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

base::Result<std::unique_ptr<FolderChanges>> FolderChanges::Watch(const std::vector<std::string>& folders) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return base::FailErrno("filewatch: inotify", errno);
  for (const std::string& f : folders) {
    if (inotify_add_watch(fd, f.c_str(), kChanges) < 0) {
      int err = errno;
      close(fd);
      return base::FailErrno(fmt::format("filewatch: watch {}", f), err);
    }
  }
  return std::unique_ptr<FolderChanges>(new FolderChanges(fd));
}

FolderChanges::~FolderChanges() { close(fd_); }

uint64_t FolderChanges::Generation() {
  std::lock_guard lk(mu_);
  alignas(inotify_event) char buf[4096];
  bool changed = false;
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    changed = true;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->mask & kLost) lost_ = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if (changed || lost_) ++generation_;
  return generation_;
}

}  // namespace fernwick::filewatch
