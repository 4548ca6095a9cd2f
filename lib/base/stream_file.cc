#include "lib/base/stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "lib/base/random_bytes.h"
#include "lib/base/stat_info.h"

namespace base {

namespace {

std::string RandomPart() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string raw = RandomBytes(12);
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) out.push_back(kDigits[c % 36]);
  return out;
}

}  // namespace

Result<NewFile> NewFile::CreateTemp(const std::string& dir, std::string_view prefix, mode_t mode) {
  for (int attempt = 0; attempt < 16; attempt++) {
    std::string path = dir + "/" + std::string(prefix) + RandomPart();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      NewFile f;
      f.fd_ = fd;
      f.path_ = std::move(path);
      return f;
    }
    if (errno != EEXIST) return FailErrno("create " + path, errno);
  }
  return Fail("create a temporary file in " + dir + ": every name taken", kExist);
}

NewFile::~NewFile() { Discard(); }

NewFile::NewFile(NewFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) { o.path_.clear(); }

NewFile& NewFile::operator=(NewFile&& o) noexcept {
  if (this != &o) {
    Discard();
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::exchange(o.path_, {});
  }
  return *this;
}

void NewFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Status NewFile::Write(std::string_view data) {
  if (fd_ < 0) return Fail("write " + path_ + ": file closed", kClosed);
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno("write " + path_, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status NewFile::Sync() {
  if (fd_ < 0) return Fail("sync " + path_ + ": file closed", kClosed);
  if (::fsync(fd_) != 0) return FailErrno("sync " + path_, errno);
  return Ok();
}

Status NewFile::Close() {
  if (fd_ < 0) return Ok();
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return FailErrno("close " + path_, errno);
  return Ok();
}

Status NewFile::MoveTo(const std::string& to) {
  TRY(Close());
  if (path_.empty()) return Fail("rename: no file", kNotExist);
  if (::rename(path_.c_str(), to.c_str()) != 0) return FailErrno("rename " + path_ + " to " + to, errno);
  path_.clear();
  return Ok();
}

Result<HeldFile> HeldFile::Open(const std::string& path) { return OpenAt(AT_FDCWD, path.c_str(), path); }

Result<HeldFile> HeldFile::OpenAt(int dir_fd, const char* name, const std::string& path) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return FailErrno("open " + path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return FailErrno("stat " + path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("open " + path + ": not a regular file", kInvalid);
  }
  HeldFile f;
  f.fd_ = fd;
  f.size_ = st.st_size;
  f.mtime_ = FileInfoOf(st).mtime;
  return f;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

HeldFile::HeldFile(HeldFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), size_(o.size_), mtime_(o.mtime_) {}

HeldFile& HeldFile::operator=(HeldFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    mtime_ = o.mtime_;
  }
  return *this;
}

Result<std::string> HeldFile::ReadAll() const {
  std::string out;
  TRY(ReadAllInto(out));
  return out;
}

Status HeldFile::ReadAllInto(std::string& out) const {
  out.resize(static_cast<size_t>(size_));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno("read", errno);
    }
    if (n == 0) return Fail("read: the file ended early", kEOF);
    got += static_cast<size_t>(n);
  }
  return Ok();
}

Result<size_t> HeldFile::ReadAt(char* buf, size_t n, int64_t off) const {
  for (;;) {
    ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(off));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return FailErrno("read", errno);
  }
}

}  // namespace base
