#include "core/history/versions/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fernwick::versions {

namespace {
std::atomic<uint64_t> name_changes{0};
std::atomic<uint64_t> folder_reads{0};
}  // namespace

uint64_t NameChanges() { return name_changes.load(std::memory_order_acquire); }
void NoteNameChange() { name_changes.fetch_add(1, std::memory_order_acq_rel); }
uint64_t FolderReads() { return folder_reads.load(std::memory_order_acquire); }

namespace {

base::Status CheckName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return base::Failf("versions: path {} escapes versions directory", Quote(name));
  }
  return base::Ok();
}

int OpenBeneath(int dirfd, const std::string& name, uint64_t flags, uint64_t mode) {
  struct open_how how {};
  how.flags = flags | O_CLOEXEC;
  how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = syscall(SYS_openat2, dirfd, name.c_str(), &how, sizeof(how));
    if (fd >= 0 || errno != EINTR) {
      if (fd < 0 && errno == ENOSYS) {
        // Kernels before 5.6: the name is a single checked component, so
        // openat with O_NOFOLLOW where asked keeps it inside the folder.
        return openat(dirfd, name.c_str(), static_cast<int>(flags) | O_CLOEXEC, static_cast<mode_t>(mode));
      }
      return static_cast<int>(fd);
    }
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

base::Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("versions: write", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Result<std::string> ReadFd(int fd, int64_t limit, int64_t expected = 0) {
  std::string out;
  // Read straight into the string when the size is known (no second copy);
  // a file that grew is still read on below, up to the limit.
  if (expected > 0) {
    const size_t want = static_cast<size_t>(limit >= 0 ? std::min(expected, limit) : expected);
    size_t got = 0;
    bool failed = false;
    int err = 0;
    out.resize_and_overwrite(want, [&](char* p, size_t n) {
      while (got < n) {
        const ssize_t r = read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
          failed = true;
          err = errno;
          break;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
      }
      return got;
    });
    if (failed) return base::FailErrno("versions: read", err);
    if (got < want) return out;  // the file shrank: all of it is read
  }
  char buf[65536];
  while (limit < 0 || static_cast<int64_t>(out.size()) < limit) {
    size_t want = sizeof(buf);
    if (limit >= 0) want = std::min<size_t>(want, static_cast<size_t>(limit - static_cast<int64_t>(out.size())));
    const ssize_t n = read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("versions: read", errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

Folder::~Folder() { Close(); }

Folder& Folder::operator=(Folder&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Folder::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

base::Result<Folder> Folder::OpenPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("versions: open " + path, errno);
  return Folder(fd);
}

base::Result<struct stat> Folder::Lstat(std::string_view name) const {
  TRY(CheckName(name));
  struct stat st;
  if (fstatat(fd_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::FailErrno(fmt::format("versions: lstat {}", name), errno);
  }
  return st;
}

base::Result<Folder> Folder::OpenVerifiedChild(std::string_view name, bool create) const {
  TRY(CheckName(name));
  const std::string n(name);
  auto st = Lstat(name);
  if (!st && st.error().Is(base::kNotExist)) {
    if (!create) return std::unexpected(st.error());
    if (mkdirat(fd_, n.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::FailErrno(fmt::format("versions: mkdir {}", name), errno);
    }
    NoteNameChange();
    st = Lstat(name);
  }
  if (!st) return std::unexpected(st.error());
  if (S_ISLNK(st->st_mode)) return base::Failf("versions: {} is a symlink, not a directory", Quote(name));
  if (!S_ISDIR(st->st_mode)) return base::Failf("versions: {} is not a directory", Quote(name));
  Fd fd(OpenBeneath(fd_, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
  if (fd.get() < 0) return base::FailErrno(fmt::format("versions: open {}", name), errno);
  struct stat now;
  if (fstat(fd.get(), &now) != 0) return base::FailErrno(fmt::format("versions: stat {}", name), errno);
  if (now.st_dev != st->st_dev || now.st_ino != st->st_ino) {
    return base::Failf("versions: {} changed identity during open", Quote(name));
  }
  return Folder(fd.release());
}

base::Result<std::vector<std::string>> Folder::Names() const {
  folder_reads.fetch_add(1, std::memory_order_acq_rel);
  const int dup_fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup_fd < 0) return base::FailErrno("versions: read folder", errno);
  DIR* d = fdopendir(dup_fd);
  if (!d) {
    const int e = errno;
    close(dup_fd);
    return base::FailErrno("versions: read folder", e);
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* ent = readdir(d)) {
    const std::string_view n = ent->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  const int e = errno;
  closedir(d);
  if (e != 0) return base::FailErrno("versions: read folder", e);
  return names;
}

base::Result<std::string> Folder::ReadRegular(std::string_view name, int64_t limit) const {
  auto st = TRY(Lstat(name));
  if (!S_ISREG(st.st_mode)) return base::Fail(std::string(kNotRegularFile), kCodeNotRegular);
  Fd fd(OpenBeneath(fd_, std::string(name), O_RDONLY | O_NOFOLLOW, 0));
  if (fd.get() < 0) return base::FailErrno(fmt::format("versions: open {}", name), errno);
  struct stat opened;
  if (fstat(fd.get(), &opened) != 0) return base::FailErrno(fmt::format("versions: stat {}", name), errno);
  if (!S_ISREG(opened.st_mode)) return base::Fail(std::string(kNotRegularFile), kCodeNotRegular);
  if (limit >= 0 && opened.st_size > limit) {
    return base::Fail(fmt::format("version is larger than {} bytes", limit), kCodeTooLarge);
  }
  return ReadFd(fd.get(), limit, opened.st_size);
}

base::Result<std::string> Folder::ReadHead(std::string_view name, size_t n) const {
  TRY(CheckName(name));
  Fd fd(OpenBeneath(fd_, std::string(name), O_RDONLY | O_NOFOLLOW, 0));
  if (fd.get() < 0) return base::FailErrno(fmt::format("versions: open {}", name), errno);
  return ReadFd(fd.get(), static_cast<int64_t>(n));
}

base::Status Folder::CreateExclusive(std::string_view name, std::string_view data, bool sync) const {
  TRY(CheckName(name));
  const std::string n(name);
  Fd fd(OpenBeneath(fd_, n, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return base::FailErrno(fmt::format("versions: create {}", name), errno);
  auto fail = [&](base::Error e) -> base::Status {
    unlinkat(fd_, n.c_str(), 0);
    return base::Fail(std::move(e));
  };
  if (auto st = WriteAll(fd.get(), data); !st) return fail(st.error());
  if (sync && fsync(fd.get()) != 0) return fail(base::Error::FromErrno("versions: sync", errno));
  if (close(fd.release()) != 0) return fail(base::Error::FromErrno("versions: close", errno));
  NoteNameChange();
  return base::Ok();
}

base::Status Folder::Link(std::string_view from, std::string_view to) const {
  TRY(CheckName(from));
  TRY(CheckName(to));
  if (linkat(fd_, std::string(from).c_str(), fd_, std::string(to).c_str(), 0) != 0) {
    return base::FailErrno(fmt::format("versions: link {}", to), errno);
  }
  NoteNameChange();
  return base::Ok();
}

base::Status Folder::Rename(std::string_view from, std::string_view to) const {
  TRY(CheckName(from));
  TRY(CheckName(to));
  if (renameat(fd_, std::string(from).c_str(), fd_, std::string(to).c_str()) != 0) {
    return base::FailErrno(fmt::format("versions: rename {}", to), errno);
  }
  NoteNameChange();
  return base::Ok();
}

base::Status Folder::Exchange(std::string_view from, std::string_view to) const {
  TRY(CheckName(from));
  TRY(CheckName(to));
  if (renameat2(fd_, std::string(from).c_str(), fd_, std::string(to).c_str(), RENAME_EXCHANGE) != 0) {
    return base::FailErrno(fmt::format("versions: swap {}", to), errno);
  }
  NoteNameChange();
  return base::Ok();
}

base::Status Folder::Unlink(std::string_view name) const {
  TRY(CheckName(name));
  if (unlinkat(fd_, std::string(name).c_str(), 0) != 0) {
    return base::FailErrno(fmt::format("versions: remove {}", name), errno);
  }
  NoteNameChange();
  return base::Ok();
}

base::Status Folder::UnlinkIfExists(std::string_view name) const {
  auto st = Unlink(name);
  if (!st && st.error().Is(base::kNotExist)) return base::Ok();
  return st;
}

base::Status Folder::RemoveAll(std::string_view name) const {
  auto st = Lstat(name);
  if (!st) return st.error().Is(base::kNotExist) ? base::Ok() : base::Status(std::unexpected(st.error()));
  if (S_ISDIR(st->st_mode)) {
    auto child = TRY(OpenVerifiedChild(name, false));
    for (const std::string& n : TRY(child.Names())) TRY(child.RemoveAll(n));
    child.Close();
    if (unlinkat(fd_, std::string(name).c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return base::FailErrno(fmt::format("versions: remove {}", name), errno);
    }
    NoteNameChange();
    return base::Ok();
  }
  return UnlinkIfExists(name);
}

std::optional<struct stat> Folder::Overwrite(std::string_view name, int64_t offset, std::string_view bytes,
                                             const std::function<bool(const struct stat&)>& ours) const {
  if (!CheckName(name)) return std::nullopt;
  // (O_NONBLOCK: a FIFO in the file's place does not block the open.)
  Fd fd(OpenBeneath(fd_, std::string(name), O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ours(st)) return std::nullopt;
  ssize_t n;
  do {
    n = pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(bytes.size()) || fdatasync(fd.get()) != 0 || fstat(fd.get(), &st) != 0)
    return std::nullopt;
  return st;
}

base::Status Folder::SyncFile(std::string_view name) const {
  TRY(CheckName(name));
  Fd fd(OpenBeneath(fd_, std::string(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0));
  if (fd.get() < 0) return base::FailErrno(fmt::format("versions: open {}", name), errno);
  if (fsync(fd.get()) != 0) return base::FailErrno("versions: sync", errno);
  if (close(fd.release()) != 0) return base::FailErrno("versions: close", errno);
  return base::Ok();
}

base::Status Folder::Sync() const {
  Fd fd(openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return base::FailErrno("versions: open folder", errno);
  if (fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return base::FailErrno("versions: sync folder", errno);
  }
  if (close(fd.release()) != 0) return base::FailErrno("versions: close folder", errno);
  return base::Ok();
}

base::Status SyncDir(const std::string& path) {
  auto f = TRY(Folder::OpenPath(path));
  return f.Sync();
}

}  // namespace fernwick::versions
