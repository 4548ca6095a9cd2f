#include "core/pages/session/root_dir.h"

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fernwick::server::session {

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedFile& OpenedFile::operator=(OpenedFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

base::Result<struct stat> OpenedFile::Stat() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return base::FailErrno("fstat", errno);
  return st;
}

base::Result<std::string> OpenedFile::ReadAll(size_t limit) const {
  // Read straight into the result, sized from the file's length (one byte
  // more, so the end shows in the same read); a file that grows meanwhile
  // doubles the room up to the limit.
  const size_t cap = limit < SIZE_MAX ? limit + 1 : SIZE_MAX;
  size_t room = 65536;
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    room = std::min(static_cast<size_t>(st.st_size), limit) + 1;
  std::string out(std::min(room, cap), '\0');
  size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(std::min(std::max(out.size() * 2, size_t{65536}), cap));
    ssize_t n = ::read(fd_, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("read", errno);
    }
    if (n == 0) {
      out.resize(used);
      return out;
    }
    used += static_cast<size_t>(n);
    if (used > limit) return base::Fail(fmt::format("file is larger than {} bytes", limit), base::kTooLarge);
  }
}

base::Result<bool> OpenedFile::Holds(std::string_view expect) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return base::FailErrno("stat", errno);
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != expect.size()) return false;
  constexpr size_t kPiece = 65536;
  std::unique_ptr<char[]> buf(new char[kPiece]);
  size_t used = 0;
  for (;;) {
    ssize_t n = ::read(fd_, buf.get(), kPiece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("read", errno);
    }
    if (n == 0) return used == expect.size();
    const size_t got = static_cast<size_t>(n);
    if (got > expect.size() - used || std::memcmp(buf.get(), expect.data() + used, got) != 0) return false;
    used += got;
  }
}

base::Status OpenedFile::Rewind() const {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return base::FailErrno("seek", errno);
  return {};
}

base::Result<std::string> OpenedFile::RealPath() const {
  char buf[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd_);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n < 0) return base::FailErrno("readlink " + link, errno);
  return std::string(buf, static_cast<size_t>(n));
}

RootDir::~RootDir() { Close(); }

RootDir& RootDir::operator=(RootDir&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    dev_ = o.dev_;
    ino_ = o.ino_;
    o.fd_ = -1;
  }
  return *this;
}

void RootDir::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

base::Result<RootDir> RootDir::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("open " + path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return base::FailErrno("stat " + path, err);
  }
  RootDir d;
  d.fd_ = fd;
  d.dev_ = st.st_dev;
  d.ino_ = st.st_ino;
  return d;
}

base::Result<struct stat> RootDir::Stat() const {
  struct stat st {};
  if (fd_ < 0) return base::FailErrno("stat .", EBADF);
  if (::fstat(fd_, &st) != 0) return base::FailErrno("stat .", errno);
  return st;
}

namespace {

base::Result<int> OpenBeneath(int dir, const std::string& name, uint64_t resolve) {
  if (dir < 0) return base::FailErrno("open " + name, EBADF);
  struct open_how how {};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = resolve;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd < 0) {
    int err = errno;
    if (err == EXDEV)
      return base::Fail(base::Error(fmt::format("open {}: path escapes from parent", name), base::kOutside, EXDEV));
    return base::FailErrno("open " + name, err);
  }
  return static_cast<int>(fd);
}

}  // namespace

base::Result<OpenedFile> RootDir::OpenFile(std::string_view rel) const {
  const int fd = TRY(OpenBeneath(fd_, std::string(rel), RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return OpenedFile(fd);
}

base::Result<OpenedFile> RootDir::OpenFileNoLinks(std::string_view rel) const {
  return OpenedFile(TRY(OpenBeneath(fd_, std::string(rel), RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS)));
}

}  // namespace fernwick::server::session
