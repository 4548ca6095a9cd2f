#include "lib/base/opened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace base {

Result<OpenedFile> OpenedFile::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailErrno("base: open " + path, errno);
  return OpenedFile(fd);
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedFile::OpenedFile(OpenedFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Result<OpenedFacts> OpenedFile::Facts() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return FailErrno("base: examine an open file", errno);
  return OpenedFacts{FileIdentityOf(st), static_cast<uint64_t>(st.st_nlink), static_cast<uint32_t>(st.st_uid),
                     S_ISREG(st.st_mode)};
}

Status OpenedFile::LinkAs(const std::string& to) const {
  // The descriptor's entry in /proc names the open file itself; followed,
  // it links that file (no privilege needed, unlike an empty path).
  const std::string self = fmt::format("/proc/self/fd/{}", fd_);
  int rc;
  do {
    rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return FailErrno("base: link an open file as " + to, errno);
  return Ok();
}

Status OpenedFile::SyncData() const {
  int rc;
  do {
    rc = ::fdatasync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return FailErrno("base: sync an open file's data", errno);
  return Ok();
}

bool OpenedFile::Holds(std::string_view expected) const { return HoldsAt(expected, 0) && EndsAt(expected.size()); }

bool OpenedFile::HoldsAt(std::string_view part, uint64_t offset) const {
  constexpr size_t kBlock = size_t{32} << 10;  // (on the stack: no fresh heap pages)
  char buf[kBlock];
  size_t at = 0;
  while (at < part.size()) {
    const ssize_t n = ::pread(fd_, buf, std::min(kBlock, part.size() - at), static_cast<off_t>(offset + at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const size_t got = static_cast<size_t>(n);
    if (std::memcmp(buf, part.data() + at, got) != 0) return false;
    at += got;
  }
  return true;
}

bool OpenedFile::EndsAt(uint64_t size) const {
  char c;
  for (;;) {
    const ssize_t n = ::pread(fd_, &c, 1, static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

void OpenedFile::DropCache() const {
  if (fd_ >= 0) (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
}

uint32_t OpenedFile::OwnUser() { return static_cast<uint32_t>(::geteuid()); }

Result<AppendingFile> AppendingFile::Open(const std::string& path, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailErrno("base: open " + path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return FailErrno("base: stat " + path, err);
  }
  AppendingFile f;
  f.fd_ = fd;
  f.dev_ = static_cast<uint64_t>(st.st_dev);
  f.ino_ = static_cast<uint64_t>(st.st_ino);
  f.path_ = path;
  return f;
}

AppendingFile::~AppendingFile() {
  if (fd_ >= 0) ::close(fd_);
}

AppendingFile::AppendingFile(AppendingFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), dev_(o.dev_), ino_(o.ino_), path_(std::move(o.path_)) {}

AppendingFile& AppendingFile::operator=(AppendingFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    dev_ = o.dev_;
    ino_ = o.ino_;
    path_ = std::move(o.path_);
  }
  return *this;
}

ssize_t AppendCall(int fd, std::string_view data) {
  // RWF_APPEND writes at the end whatever the offset; an offset other than -1
  // leaves the descriptor's position, and so its lock, alone.
  iovec part{const_cast<char*>(data.data()), data.size()};
  const ssize_t n = ::pwritev2(fd, &part, 1, 0, RWF_APPEND);
  if (n >= 0 || (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS)) return n;
  return ::write(fd, data.data(), data.size());
}

Status AppendingFile::Append(std::string_view data) const {
  if (fd_ < 0) return Fail("base: append to a file that is not open");
  while (!data.empty()) {
    const ssize_t n = AppendCall(fd_, data);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno("base: write " + path_, errno);
    }
    if (n == 0) return Fail("base: write " + path_ + " took nothing");
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace base
