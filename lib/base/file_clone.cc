#include "lib/base/file_clone.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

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

Status CloneOrCopyOpen(int in, int out) {
  if (::ioctl(out, FICLONE, in) == 0) return Ok();
  return CopyBytes(in, out);
}

Status CloneOrCopyFile(const std::string& from, const std::string& to, mode_t mode) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return FailErrno("copy: open " + from, errno);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return FailErrno("copy: create " + to, e);
  }
  Status st = CloneOrCopyOpen(in, out);
  if (st && ::close(out) != 0) st = FailErrno("copy: close " + to, errno);
  else if (!st) ::close(out);
  ::close(in);
  if (!st) ::unlink(to.c_str());
  return st;
}

}  // namespace base

namespace base {

namespace {

// Copies at most limit bytes from in to out.
Result<uint64_t> CopyUpTo(int in, int out, const std::string& from, const std::string& to, uint64_t limit) {
  uint64_t copied = 0;
  bool kernel_copy = true;
  char buf[65536];
  while (copied < limit) {
    const uint64_t want = std::min<uint64_t>(limit - copied, kernel_copy ? (uint64_t{1} << 30) : sizeof buf);
    ssize_t n;
    if (kernel_copy) {
      n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernel_copy = false;
        continue;
      }
    } else {
      n = ::read(in, buf, want);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno("copy " + from, errno);
    }
    if (n == 0) break;
    if (!kernel_copy) {
      for (ssize_t off = 0; off < n;) {
        ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return FailErrno("copy: write " + to, errno);
        off += w;
      }
    }
    copied += static_cast<uint64_t>(n);
  }
  return copied;
}

}  // namespace

Result<CloneOrCopy> CloneOrCopyUpTo(const std::string& from, const std::string& to, mode_t mode, uint64_t limit,
                                    bool* try_clone) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return FailErrno("copy: open " + from, errno);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return FailErrno("copy: create " + to, e);
  }
  CloneOrCopy done;
  Result<uint64_t> copied = uint64_t{0};
  if (*try_clone && ::ioctl(out, FICLONE, in) == 0) {
    done.cloned = true;
  } else {
    if (*try_clone && (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == ENOSYS)) *try_clone = false;
    copied = CopyUpTo(in, out, from, to, limit);
  }
  // An error of the copy wins over one of the close.
  Status st = copied ? Ok() : Status(std::unexpected(copied.error()));
  if (::close(out) != 0 && st) st = FailErrno("copy: close " + to, errno);
  ::close(in);
  if (!st) return std::unexpected(st.error());
  done.copied = *copied;
  return done;
}

Result<uint64_t> CopyFileUpTo(const std::string& from, const std::string& to, mode_t mode, uint64_t limit) {
  bool no_clone = false;
  CloneOrCopy r = TRY(CloneOrCopyUpTo(from, to, mode, limit, &no_clone));
  return r.copied;
}

}  // namespace base
