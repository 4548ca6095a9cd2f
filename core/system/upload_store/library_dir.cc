#include "core/system/upload_store/library_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"

namespace fernwick::uploads {
namespace {

constexpr size_t kChunk = 256 << 10;

// A name that stays directly inside the folder.
base::Status CheckName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return base::Fail(fmt::format("uploads: invalid name {:?}", std::string(name)), base::kInvalid);
  return {};
}

// An open descriptor closed when it goes away.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file of the folder for reading; -1 (errno set) when it
// cannot be opened or is not a regular file.
int OpenRegular(int dir, const std::string& name, struct stat* st) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int e = ::fstat(fd, st) != 0 ? errno : !S_ISREG(st->st_mode) ? EINVAL : 0;
  if (e) {
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// Reads up to n bytes, retrying short reads until n or the end.
ssize_t ReadFull(int fd, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

LibraryFile::~LibraryFile() {
  if (fd_ >= 0) ::close(fd_);
}

LibraryFile& LibraryFile::operator=(LibraryFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    name_ = std::move(o.name_);
    written_ = o.written_;
    o.fd_ = -1;
  }
  return *this;
}

base::Status LibraryFile::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t w = ::write(fd_, data.data(), data.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("uploads: write " + name_, errno);
    }
    data.remove_prefix(static_cast<size_t>(w));
    written_ += w;
  }
  return {};
}

void LibraryFile::StartWriteback(int64_t offset) {
  if (offset < written_) (void)::sync_file_range(fd_, offset, written_ - offset, SYNC_FILE_RANGE_WRITE);
}

base::Status LibraryFile::Sync() {
  if (::fsync(fd_) != 0) return base::FailErrno("uploads: sync " + name_, errno);
  return {};
}

base::Status LibraryFile::Close() {
  int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return base::FailErrno("uploads: close " + name_, errno);
  return {};
}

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

base::Result<LibraryFile> LibraryDir::Create(std::string_view name, mode_t mode) const {
  TRY(CheckName(name));
  std::string n(name);
  int fd = ::openat(fd_, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return base::FailErrno("uploads: create " + n, errno);
  // The mode is exact whatever the process's umask.
  if (::fchmod(fd, mode) != 0) {
    int e = errno;
    ::close(fd);
    ::unlinkat(fd_, n.c_str(), 0);
    return base::FailErrno("uploads: chmod " + n, e);
  }
  return LibraryFile(fd, std::move(n));
}

base::Status LibraryDir::CreateExclusive(std::string_view name, std::string_view data, mode_t mode,
                                         bool sync) const {
  LibraryFile f = TRY(Create(name, mode));
  // Every failure is reported, the first one's errno kept.
  std::string what;
  int first = 0;
  auto note = [&](const char* step, const base::Status& s) {
    if (s) return;
    int e = s.error().Errno();
    what += fmt::format("{}{}: {}", what.empty() ? "" : "; ", step, std::strerror(e));
    if (!first) first = e;
  };
  note("write", f.Write(data));
  if (!first && sync) note("sync", f.Sync());
  note("close", f.Close());
  if (!first) return {};
  std::string n(name);
  ::unlinkat(fd_, n.c_str(), 0);
  return base::Fail(base::Error("uploads: " + n + ": " + what, {}, first));
}

base::Status LibraryDir::CopyExclusive(std::string_view from, std::string_view to, mode_t mode) const {
  TRY(CheckName(from));
  struct stat st {};
  Fd src{OpenRegular(fd_, std::string(from), &st)};
  if (src.fd < 0) return base::FailErrno("uploads: open " + std::string(from), errno);
  LibraryFile dst = TRY(Create(to, mode));
  auto copied = [&]() -> base::Status {
    auto buf = std::make_unique<char[]>(kChunk);
    for (;;) {
      ssize_t r = ReadFull(src.fd, buf.get(), kChunk);
      if (r < 0) return base::FailErrno("uploads: read " + std::string(from), errno);
      if (r == 0) break;
      TRY(dst.Write(std::string_view(buf.get(), static_cast<size_t>(r))));
    }
    return dst.Close();
  }();
  if (!copied) ::unlinkat(fd_, std::string(to).c_str(), 0);
  return copied;
}

base::Result<std::string> LibraryDir::Read(std::string_view name, size_t limit) const {
  TRY(CheckName(name));
  std::string n(name);
  struct stat st {};
  Fd f{OpenRegular(fd_, n, &st)};
  if (f.fd < 0) {
    if (errno == EINVAL) return base::Fail("uploads: " + n + " is not a regular file");
    return base::FailErrno("uploads: open " + n, errno);
  }
  std::string out;
  if (static_cast<size_t>(st.st_size) <= limit) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(f.fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("uploads: read " + n, errno);
    }
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
    if (out.size() > limit) return base::Fail("uploads: " + n + " is too large", base::kTooLarge);
  }
  return out;
}

bool LibraryDir::SameContent(std::string_view a, std::string_view b) const {
  if (!CheckName(a) || !CheckName(b)) return false;
  struct stat sa {}, sb {};
  Fd fa{OpenRegular(fd_, std::string(a), &sa)};
  Fd fb{OpenRegular(fd_, std::string(b), &sb)};
  if (fa.fd < 0 || fb.fd < 0 || sa.st_size != sb.st_size) return false;
  auto ba = std::make_unique<char[]>(kChunk), bb = std::make_unique<char[]>(kChunk);
  for (;;) {
    ssize_t ra = ReadFull(fa.fd, ba.get(), kChunk);
    ssize_t rb = ReadFull(fb.fd, bb.get(), kChunk);
    if (ra < 0 || rb < 0 || ra != rb) return false;
    if (ra == 0) return true;
    if (std::memcmp(ba.get(), bb.get(), static_cast<size_t>(ra)) != 0) return false;
  }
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

int LibraryDir::RemoveStale(std::string_view prefix, std::string_view suffix, std::chrono::seconds age) const {
  int list_fd = ::dup(fd_);
  if (list_fd < 0) return 0;
  DIR* d = ::fdopendir(list_fd);
  if (!d) {
    ::close(list_fd);
    return 0;
  }
  ::rewinddir(d);
  const auto cutoff = std::chrono::system_clock::now() - age;
  int removed = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    struct stat st {};
    if (::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
    if (changed < cutoff && ::unlinkat(fd_, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

std::string RandomName(std::string_view prefix, std::string_view suffix) {
  return std::string(prefix) + base::RandomHex(8) + std::string(suffix);
}

}  // namespace fernwick::uploads
