#include "lib/base/file_clone.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace base {
namespace {

Status CopyBytes(int in, int out) {
  bool kernel_copy = true;
  char buf[65536];
  for (;;) {
    ssize_t n;
    if (kernel_copy) {
      n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernel_copy = false;
        continue;
      }
    } else {
      n = ::read(in, buf, sizeof buf);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno("copy", errno);
    }
    if (n == 0) return Ok();
    if (!kernel_copy) {
      for (ssize_t off = 0; off < n;) {
        ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
        if (w < 0) {
          if (errno == EINTR) continue;
          return FailErrno("copy: write", errno);
        }
        off += w;
      }
    }
  }
}

}  // namespace

Status CloneOrCopyFile(const std::string& from, const std::string& to, mode_t mode) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return FailErrno("copy: open " + from, errno);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return FailErrno("copy: create " + to, e);
  }
  Status st = Ok();
  if (::ioctl(out, FICLONE, in) != 0) st = CopyBytes(in, out);
  if (st && ::close(out) != 0) st = FailErrno("copy: close " + to, errno);
  else if (!st) ::close(out);
  ::close(in);
  if (!st) ::unlink(to.c_str());
  return st;
}

}  // namespace base
