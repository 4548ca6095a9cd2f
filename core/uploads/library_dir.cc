#include "core/uploads/library_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"

namespace fernwick::uploads {
namespace {

// A name that stays directly inside the folder.
base::Status CheckName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return base::Fail(fmt::format("uploads: invalid name {:?}", std::string(name)), base::kInvalid);
  return {};
}

}  // namespace

LibraryDir::~LibraryDir() {
  if (fd_ >= 0) ::close(fd_);
}

LibraryDir& LibraryDir::operator=(LibraryDir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

base::Result<LibraryDir> LibraryDir::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("uploads: open " + path, errno);
  return LibraryDir(fd);
}

base::Result<LibraryDir> LibraryDir::Child(std::string_view name, mode_t mode) const {
  TRY(CheckName(name));
  std::string n(name);
  if (::mkdirat(fd_, n.c_str(), mode) != 0 && errno != EEXIST) return base::FailErrno("uploads: mkdir " + n, errno);
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return base::FailErrno("uploads: stat " + n, errno);
  if (!S_ISDIR(st.st_mode)) return base::Fail("uploads: " + n + " is not a folder");
  int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("uploads: open " + n, errno);
  return LibraryDir(fd);
}

base::Status LibraryDir::CreateExclusive(std::string_view name, std::string_view data, mode_t mode,
                                         bool sync) const {
  TRY(CheckName(name));
  std::string n(name);
  int fd = ::openat(fd_, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return base::FailErrno("uploads: create " + n, errno);
  // The mode is exact whatever the process's umask.
  int err = ::fchmod(fd, mode) != 0 ? errno : 0;
  size_t done = 0;
  while (err == 0 && done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
    } else {
      done += static_cast<size_t>(w);
    }
  }
  int sync_err = (err == 0 && sync && ::fsync(fd) != 0) ? errno : 0;
  int close_err = ::close(fd) != 0 ? errno : 0;
  if (err || sync_err || close_err) {
    ::unlinkat(fd_, n.c_str(), 0);
    std::string what;
    if (err) what += fmt::format("write: {}", std::strerror(err));
    if (sync_err) what += fmt::format("{}sync: {}", what.empty() ? "" : "; ", std::strerror(sync_err));
    if (close_err) what += fmt::format("{}close: {}", what.empty() ? "" : "; ", std::strerror(close_err));
    return base::Fail(base::Error("uploads: " + n + ": " + what, {}, err ? err : sync_err ? sync_err : close_err));
  }
  return {};
}

base::Result<std::string> LibraryDir::Read(std::string_view name, size_t limit) const {
  TRY(CheckName(name));
  std::string n(name);
  int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("uploads: open " + n, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail("uploads: " + n + " is not a regular file");
  }
  std::string out;
  if (static_cast<size_t>(st.st_size) <= limit) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return base::FailErrno("uploads: read " + n, e);
    }
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
    if (out.size() > limit) {
      ::close(fd);
      return base::Fail("uploads: " + n + " is too large", base::kTooLarge);
    }
  }
  ::close(fd);
  return out;
}

base::Status LibraryDir::Link(std::string_view from, std::string_view to) const {
  TRY(CheckName(from));
  TRY(CheckName(to));
  std::string f(from), t(to);
  if (::linkat(fd_, f.c_str(), fd_, t.c_str(), 0) != 0) return base::FailErrno("uploads: link " + t, errno);
  return {};
}

base::Status LibraryDir::Unlink(std::string_view name) const {
  TRY(CheckName(name));
  std::string n(name);
  if (::unlinkat(fd_, n.c_str(), 0) != 0) return base::FailErrno("uploads: remove " + n, errno);
  return {};
}

base::Status LibraryDir::Sync() const {
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP) return base::FailErrno("uploads: sync folder", errno);
  return {};
}

std::string RandomName(std::string_view prefix, std::string_view suffix) {
  return std::string(prefix) + base::RandomHex(8) + std::string(suffix);
}

}  // namespace fernwick::uploads
