#include "lib/base/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "lib/base/encoding.h"
#include "lib/base/filepath.h"

namespace base {
namespace {

// Closes a descriptor on scope exit unless released.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno("write " + path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

// Reads fd to its end, failing with kTooLarge past limit bytes.
Result<std::string> ReadAll(int fd, const std::string& path, size_t limit) {
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(std::min<size_t>(static_cast<size_t>(st.st_size), limit) + 1);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno("read " + path, errno);
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limit)
      return Fail(fmt::format("read {}: file is larger than {} bytes", path, limit), kTooLarge);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Removes name under parent_fd and, for a folder, everything in it, never
// following symlinks. path is the name's full path for messages.
Status RemoveTreeAt(int parent_fd, const std::string& name, const std::string& path) {
  if (::unlinkat(parent_fd, name.c_str(), 0) == 0 || errno == ENOENT) return Ok();
  int unlink_err = errno;
  if (unlink_err != EISDIR && unlink_err != EPERM) return FailErrno("unlinkat " + path, unlink_err);
  int raw = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0) {
    if (errno == ENOENT) return Ok();
    // Not a folder after all: the unlink failure is the real one.
    if (errno == ENOTDIR || errno == ELOOP) return FailErrno("unlinkat " + path, unlink_err);
    return FailErrno("open " + path, errno);
  }
  Fd dir(raw);
  int list_fd = ::dup(dir.get());
  if (list_fd < 0) return FailErrno("dup " + path, errno);
  DIR* d = ::fdopendir(list_fd);
  if (!d) {
    ::close(list_fd);
    return FailErrno("opendir " + path, errno);
  }
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  for (const auto& n : names) TRY(RemoveTreeAt(dir.get(), n, path + "/" + n));
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return FailErrno("unlinkat " + path, errno);
  return Ok();
}

Status Hook(const WriteOptions& o, WriteStep s) {
  if (o.fault_hook) return o.fault_hook(s);
  return Ok();
}

std::mutex warn_mu;
std::function<void(std::string_view)>& WarnSink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

void Warn(std::string_view line) {
  std::function<void(std::string_view)> sink;
  {
    std::lock_guard lk(warn_mu);
    sink = WarnSink();
  }
  if (sink) return sink(line);
  std::string out = std::string(line) + "\n";
  [[maybe_unused]] ssize_t n = ::write(2, out.data(), out.size());
}

Status SyncDir(const std::string& dir, const WriteOptions& opts) {
  TRY(Hook(opts, WriteStep::kSyncDir));
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() < 0) return FailErrno("open " + dir, errno);
  if (::fsync(d.get()) != 0) return FailErrno("sync " + dir, errno);
  return Ok();
}

}  // namespace

void SetWriteWarning(std::function<void(std::string_view line)> warn) {
  std::lock_guard lk(warn_mu);
  WarnSink() = std::move(warn);
}

Result<std::vector<std::string>> RemoveWriteLeftovers(const std::string& path) {
  const std::string dir = filepath::Dir(path);
  const std::string prefix = "." + filepath::Base(path) + ".";
  std::vector<std::string> removed;
  auto entries = ListDir(dir);
  if (!entries) {
    if (entries.error().Is(kNotExist)) return removed;
    return std::unexpected(entries.error());
  }
  for (const auto& e : *entries) {
    if (e.name.size() < prefix.size() + 8 || e.name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view rest = std::string_view(e.name).substr(prefix.size());
    if (rest.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    std::string full = filepath::Join(dir, e.name);
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(full.c_str()) != 0) {
      if (errno == ENOENT) continue;
      return FailErrno("remove " + full, errno);
    }
    removed.push_back(e.name);
  }
  return removed;
}

Result<std::string> SetAside(const std::string& path, std::string_view suffix) {
  constexpr int kMaxCopies = 1000;
  for (int n = 1; n <= kMaxCopies; n++) {
    std::string target = path + std::string(suffix);
    if (n > 1) target += "-" + std::to_string(n);
    auto st = RenameNoReplace(path, target);
    if (!st) {
      if (st.error().Is(kExist)) continue;
      return std::unexpected(st.error());
    }
    if (auto synced = SyncDir(filepath::Dir(path), WriteOptions{}); !synced) {
      Warn("Could not sync the folder of " + target + " after setting it aside: " + synced.error().message());
    }
    return target;
  }
  return Fail("no free name to set " + path + " aside");
}

Status RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return FailErrno("rename " + from + " " + to, errno);
  }
  return Ok();
}

Status RenameExchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return FailErrno("exchange " + a + " " + b, errno);
  }
  return Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& opts) {
  const std::string dir = filepath::Dir(path);
  const std::string name = filepath::Base(path);
  std::string tmp;
  TRY(Hook(opts, WriteStep::kCreate));
  int raw = -1;
  for (int attempt = 0; raw < 0; ++attempt) {
    tmp = filepath::Join(dir, (opts.temp_prefix.empty() ? "." + name + "." : opts.temp_prefix) + RandomHex(8));
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (raw < 0 && (errno != EEXIST || attempt >= 10)) return FailErrno("create temporary file for " + path, errno);
  }
  Fd fd(raw);
  // From here on a failure removes the temporary file.
  bool renamed = false;
  struct Cleanup {
    const std::string& tmp;
    bool& renamed;
    ~Cleanup() {
      if (!renamed) ::unlink(tmp.c_str());
    }
  } cleanup{tmp, renamed};

  // fchmod sets the mode exactly, whatever the umask.
  if (::fchmod(fd.get(), opts.mode) != 0) return FailErrno("chmod " + tmp, errno);
  TRY(Hook(opts, WriteStep::kWrite));
  TRY(WriteAll(fd.get(), data, tmp));
  if (opts.sync) {
    TRY(Hook(opts, WriteStep::kSyncFile));
    if (::fsync(fd.get()) != 0) return FailErrno("sync " + tmp, errno);
  }
  TRY(Hook(opts, WriteStep::kClose));
  if (::close(fd.release()) != 0) return FailErrno("close " + tmp, errno);
  TRY(Hook(opts, WriteStep::kRename));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return FailErrno("rename " + tmp + " " + path, errno);
  renamed = true;
  if (opts.sync) {
    // The file holds the new content now; a caller told otherwise would undo
    // in memory what is on disk.
    if (auto st = SyncDir(dir, opts); !st) {
      Warn("Could not sync the folder of " + path + " after writing it: " + st.error().message());
    }
  }
  return Ok();
}

static Status WriteWithFlags(const std::string& path, std::string_view data, mode_t mode, int flags) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode));
  if (fd.get() < 0) return FailErrno("open " + path, errno);
  TRY(WriteAll(fd.get(), data, path));
  if (::close(fd.release()) != 0) return FailErrno("close " + path, errno);
  return Ok();
}

Result<std::string> CreateTempFile(const std::string& dir, std::string_view prefix, std::string_view data,
                                   mode_t mode) {
  std::string tmp;
  int raw = -1;
  for (int attempt = 0; raw < 0; ++attempt) {
    tmp = filepath::Join(dir, std::string(prefix) + RandomHex(8));
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (raw < 0 && (errno != EEXIST || attempt >= 10)) return FailErrno("create temporary file in " + dir, errno);
  }
  Fd fd(raw);
  Status st = WriteAll(fd.get(), data, tmp);
  if (st && ::close(fd.release()) != 0) st = FailErrno("close " + tmp, errno);
  if (!st) {
    ::unlink(tmp.c_str());
    return std::unexpected(st.error());
  }
  return tmp;
}

Status CheckCanCreateIn(const std::string& dir, std::string_view fallback_prefix) {
  int raw;
  do {
    raw = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw >= 0) {
    ::close(raw);
    return Ok();
  }
  // EOPNOTSUPP: a file system without unnamed files; EISDIR: a kernel
  // without O_TMPFILE, which sees a plain open of the folder.
  if (errno != EOPNOTSUPP && errno != EISDIR) return FailErrno("create a file in " + dir, errno);
  auto named = TRY(CreateTempFile(dir, fallback_prefix, ""));
  (void)::unlink(named.c_str());
  return Ok();
}

Status Link(const std::string& from, const std::string& to) {
  int rc;
  do {
    rc = ::link(from.c_str(), to.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return FailErrno("link " + from + " " + to, errno);
  return Ok();
}

Status CreateExclusive(const std::string& path, std::string_view data, mode_t mode) {
  return WriteWithFlags(path, data, mode, O_EXCL);
}

Status WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  return WriteWithFlags(path, data, mode, O_TRUNC);
}

Status AppendFile(const std::string& path, std::string_view data, mode_t mode) {
  return WriteWithFlags(path, data, mode, O_APPEND);
}

Result<std::string> ReadFile(const std::string& path) { return ReadFileLimited(path, SIZE_MAX - 1); }

Result<std::string> ReadFileLimited(const std::string& path, size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return FailErrno("open " + path, errno);
  return ReadAll(fd.get(), path, limit);
}

Result<std::string> ReadFileFrom(const std::string& path, int64_t offset, size_t limit, FileInfo* info) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return FailErrno("open " + path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return FailErrno("stat " + path, errno);
  if (info) *info = FileInfoOf(st);
  if (::lseek(fd.get(), offset, SEEK_SET) < 0) return FailErrno("seek " + path, errno);
  return ReadAll(fd.get(), path, limit);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Fail(Error("mkdir " + path + ": not a directory", kExist, ENOTDIR));
  }
  std::string parent = filepath::Dir(path);
  if (parent != path && parent != "." && parent != "/") TRY(MkdirAll(parent, mode));
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    if (err == EEXIST && IsDir(path)) return Ok();  // made by someone else meanwhile
    return FailErrno("mkdir " + path, err);
  }
  return Ok();
}

Status RemoveAll(const std::string& path) {
  if (path.empty()) return Ok();
  return RemoveTreeAt(AT_FDCWD, path, path);
}

Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return Ok();
  int err = errno;
  if (err == EISDIR || err == EPERM) {
    if (::rmdir(path.c_str()) == 0) return Ok();
    if (errno != ENOTDIR) err = errno;
  }
  return FailErrno("remove " + path, err);
}

Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return FailErrno("rename " + from + " " + to, errno);
  return Ok();
}

Status Chmod(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return FailErrno("chmod " + path, errno);
  return Ok();
}

Status Symlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return FailErrno("symlink " + target + " " + link, errno);
  return Ok();
}

Result<std::string> ReadLink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return FailErrno("readlink " + path, errno);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FailErrno("stat " + path, errno);
  return FileInfoOf(st);
}

Result<FileInfo> Lstat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return FailErrno("lstat " + path, errno);
  return FileInfoOf(st);
}

namespace {

// Calls each(folder, entry) for every entry of the folder at path but "."
// and "..".
template <typename Each>
Status EachDirEntry(const std::string& path, Each each) {
  int raw = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return FailErrno("open " + path, errno);
  DIR* d = ::fdopendir(raw);
  if (!d) {
    int err = errno;
    ::close(raw);
    return FailErrno("opendir " + path, err);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") each(d, *e);
    errno = 0;
  }
  if (errno != 0) return FailErrno("readdir " + path, errno);
  return Ok();
}

}  // namespace

Result<std::optional<std::string>> FirstNameBeyond(const std::string& path,
                                                   const std::vector<std::string_view>& passed_over) {
  int raw = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return FailErrno("open " + path, errno);
  DIR* d = ::fdopendir(raw);
  if (!d) {
    int err = errno;
    ::close(raw);
    return FailErrno("opendir " + path, err);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != ".." && std::find(passed_over.begin(), passed_over.end(), n) == passed_over.end()) {
      return std::optional<std::string>(std::string(n));
    }
    errno = 0;
  }
  if (errno != 0) return FailErrno("readdir " + path, errno);
  return std::optional<std::string>();
}

Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  std::vector<DirEntry> out;
  TRY(EachDirEntry(path, [&](DIR* d, const struct dirent& e) {
    DirEntry de;
    de.name = e.d_name;
    unsigned char type = e.d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(d), e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    de.is_dir = type == DT_DIR;
    de.is_symlink = type == DT_LNK;
    out.push_back(std::move(de));
  }));
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Result<std::vector<DirEntryInfo>> ListDirInfo(const std::string& path) {
  std::vector<DirEntryInfo> out;
  TRY(EachDirEntry(path, [&](DIR* d, const struct dirent& e) {
    struct stat st;
    if (::fstatat(::dirfd(d), e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) out.push_back({e.d_name, FileInfoOf(st)});
  }));
  std::sort(out.begin(), out.end(), [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
  return out;
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  const char* t = std::getenv("TMPDIR");
  std::string base = (t && *t) ? t : "/tmp";
  std::string tmpl = filepath::Join(base, std::string(prefix) + "XXXXXX");
  if (!::mkdtemp(tmpl.data())) return FailErrno("mkdtemp " + tmpl, errno);
  return tmpl;
}

ScopedTempDir::ScopedTempDir(std::string_view prefix) {
  auto dir = MakeTempDir(prefix);
  if (!dir) {
    std::fprintf(stderr, "base: cannot create a temporary folder: %s\n", dir.error().what());
    std::abort();
  }
  char* real = ::realpath(dir->c_str(), nullptr);
  path_ = real ? real : *dir;
  std::free(real);
}

ScopedTempDir::~ScopedTempDir() { (void)RemoveAll(path_); }

std::string ScopedTempDir::Sub(std::string_view name) const { return path_ + "/" + std::string(name); }

}  // namespace base
