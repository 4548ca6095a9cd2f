#include "core/system/platform/anchor.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace fernwick::platform {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

}  // namespace

base::Result<std::string> RealPath(int fd) {
  std::string link = fmt::format("/proc/self/fd/{}", fd);
  std::string buf(4096, '\0');
  ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
  if (n < 0) return base::FailErrno("platform: path of descriptor", errno);
  buf.resize(static_cast<size_t>(n));
  if (buf.empty() || buf[0] != '/') {
    return base::FailErrno("platform: path of descriptor", EINVAL);  // pipes, sockets, anonymous files
  }
  if (buf.ends_with(kDeletedSuffix)) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_nlink == 0) return base::FailErrno("platform: path of descriptor", ENOENT);
  }
  return buf;
}

base::Result<std::string> RealPathOf(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::FailErrno(fmt::format("platform: open {}", path), errno);
  auto got = RealPath(fd);
  close(fd);
  return got;
}

base::Result<Anchor> Anchor::New(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from holding the open until a writer comes.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::FailErrno(fmt::format("platform: open {}", path), errno);
  Anchor a;
  a.fd_ = fd;
  if (fstat(fd, &a.st_) != 0) return base::FailErrno(fmt::format("platform: stat {}", path), errno);
  if (!S_ISREG(a.st_.st_mode)) return base::Failf("anchor {}: not a regular file", path);
  return a;
}

Anchor& Anchor::operator=(Anchor&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    st_ = o.st_;
    o.fd_ = -1;
  }
  return *this;
}

bool Anchor::Same(const Anchor& other) const {
  return fd_ >= 0 && other.fd_ >= 0 && st_.st_dev == other.st_.st_dev && st_.st_ino == other.st_.st_ino;
}

void Anchor::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace fernwick::platform
