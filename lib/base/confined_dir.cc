#include "lib/base/confined_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "lib/base/open_at2.h"

namespace base {
namespace {

constexpr uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

int OpenBeneath(int dirfd, const std::string& rel, uint64_t flags, mode_t mode) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = kResolve;
  return OpenAt2(dirfd, rel, how);
}

// The folder holding rel's last element, opened beneath dirfd, and that
// element's name. A rel without '/' is looked up in dirfd itself.
struct Parent {
  int fd = -1;
  bool owned = false;
  std::string name;
  ~Parent() {
    if (owned && fd >= 0) ::close(fd);
  }
};

Result<std::unique_ptr<Parent>> ParentOf(int dirfd, const std::string& rel) {
  auto p = std::make_unique<Parent>();
  size_t slash = rel.rfind('/');
  if (slash == std::string::npos) {
    p->fd = dirfd;
    p->name = rel;
    return p;
  }
  std::string folder = rel.substr(0, slash);
  p->name = rel.substr(slash + 1);
  p->fd = OpenBeneath(dirfd, folder, O_PATH | O_DIRECTORY, 0);
  if (p->fd < 0) return FailErrno("confined: open " + folder, errno);
  p->owned = true;
  return p;
}

}  // namespace

Result<ConfinedDir> ConfinedDir::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailErrno("confined: open " + path, errno);
  ConfinedDir d;
  d.fd_ = fd;
  return d;
}

Result<ConfinedDir> ConfinedDir::OpenWithoutLinks(const std::string& path) {
  if (!path.starts_with('/')) return Fail("confined: not an absolute path: " + path, kInvalid);
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = OpenAt2(AT_FDCWD, path, how);
  if (fd < 0) return FailErrno("confined: open " + path, errno);
  ConfinedDir d;
  d.fd_ = fd;
  return d;
}

ConfinedDir::ConfinedDir(ConfinedDir&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

ConfinedDir& ConfinedDir::operator=(ConfinedDir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

ConfinedDir::~ConfinedDir() {
  if (fd_ >= 0) ::close(fd_);
}

Result<struct stat> ConfinedDir::Lstat(const std::string& rel) const {
  struct stat st{};
  if (rel == ".") {
    if (::fstat(fd_, &st) != 0) return FailErrno("confined: stat", errno);
    return st;
  }
  auto parent = TRY(ParentOf(fd_, rel));
  if (::fstatat(parent->fd, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return FailErrno("confined: stat " + rel, errno);
  return st;
}

Result<int> ConfinedDir::OpenFile(const std::string& rel, int flags, mode_t mode) const {
  int fd = OpenBeneath(fd_, rel, static_cast<uint64_t>(flags | O_NOFOLLOW), mode);
  if (fd < 0) return FailErrno("confined: open " + rel, errno);
  return fd;
}

Result<int> ConfinedDir::OpenRegular(const std::string& rel, struct stat& st) const {
  const int fd = TRY(OpenFile(rel, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return FailErrno("confined: stat " + rel, e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("confined: not a regular file: " + rel, kInvalid);
  }
  return fd;
}

Status ConfinedDir::Mkdir(const std::string& rel, mode_t mode) const {
  auto parent = TRY(ParentOf(fd_, rel));
  if (::mkdirat(parent->fd, parent->name.c_str(), mode) != 0) return FailErrno("confined: mkdir " + rel, errno);
  return Ok();
}

Status ConfinedDir::Rename(const std::string& from, const std::string& to) const {
  auto a = TRY(ParentOf(fd_, from));
  auto b = TRY(ParentOf(fd_, to));
  if (::renameat(a->fd, a->name.c_str(), b->fd, b->name.c_str()) != 0)
    return FailErrno("confined: rename " + from, errno);
  return Ok();
}

Status ConfinedDir::Unlink(const std::string& rel) const {
  auto parent = TRY(ParentOf(fd_, rel));
  if (::unlinkat(parent->fd, parent->name.c_str(), 0) != 0) return FailErrno("confined: remove " + rel, errno);
  return Ok();
}

Status ConfinedDir::RemoveTree(const std::string& rel) const {
  auto st = Lstat(rel);
  if (!st) return st.error().Is(kNotExist) ? Ok() : Status(std::unexpected(st.error()));
  if (!S_ISDIR(st->st_mode)) return Unlink(rel);
  for (const Entry& e : TRY(List(rel))) TRY(RemoveTree(rel + "/" + e.name));
  auto parent = TRY(ParentOf(fd_, rel));
  if (::unlinkat(parent->fd, parent->name.c_str(), AT_REMOVEDIR) != 0) return FailErrno("confined: remove " + rel, errno);
  return Ok();
}

Result<std::vector<ConfinedDir::Entry>> ConfinedDir::List(const std::string& rel) const {
  int fd = OpenBeneath(fd_, rel, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
  if (fd < 0) return FailErrno("confined: open " + rel, errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int e = errno;
    ::close(fd);
    return FailErrno("confined: list " + rel, e);
  }
  std::vector<Entry> out;
  for (;;) {
    errno = 0;
    dirent* d = ::readdir(dir);
    if (!d) {
      int e = errno;
      if (e != 0) {
        ::closedir(dir);
        return FailErrno("confined: list " + rel, e);
      }
      break;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    Entry entry;
    entry.name = std::move(name);
    if (::fstatat(::dirfd(dir), entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back(std::move(entry));
  }
  ::closedir(dir);
  return out;
}

Result<std::string> ReadUpTo(int fd, size_t limit) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno("read", errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Status WriteAllTo(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace base
