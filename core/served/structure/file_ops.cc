#include "core/served/structure/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/served/commits/commit_host.h"
#include "core/data/rules/copy_strip.h"
#include "core/system/platform/download_mark.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/structure/error_code.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::structure {
namespace fp = base::filepath;
namespace {

constexpr size_t kChunk = size_t{1} << 20;
// How many suffixes a free name tries before giving up.
constexpr int kMaxFreeNameTries = 100000;

base::Error ErrnoPath(std::string_view op, const std::string& path, int err) {
  return base::Error::FromErrno(fmt::format("{} {}", op, path), err);
}

// lstat of path; none when it does not exist.
base::Result<std::optional<struct stat>> LstatIfAny(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return std::optional<struct stat>(st);
  if (errno == ENOENT) return std::optional<struct stat>();
  return base::Fail(ErrnoPath("lstat", path, errno));
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether dst exists as a file other than src.
base::Result<bool> TakenByOther(const std::string& src, const std::string& dst) {
  auto got = TRY(LstatIfAny(dst));
  if (!got) return false;
  struct stat s {};
  if (::lstat(src.c_str(), &s) == 0 && SameFile(s, *got)) return false;
  return true;
}

base::Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(ErrnoPath("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

// Streams the open file in into fd.
base::Status CopyAll(int in, int fd, const std::string& from, const std::string& to) {
  std::vector<char> buf(kChunk);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(ErrnoPath("read", from, errno));
    }
    if (n == 0) return base::Ok();
    TRY(WriteAll(fd, std::string_view(buf.data(), static_cast<size_t>(n)), to));
  }
}

// A temporary beside dst filled by fill(fd), synced, with mode perm; gives
// its path. Nothing is left behind on failure.
template <typename Fill>
base::Result<std::string> FilledTemp(const std::string& dst, mode_t perm, Fill fill) {
  const std::string temp = served::NextAtomicTempPath(fp::Dir(dst), fp::Base(dst));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::Fail(ErrnoPath("open", dst, errno));
  base::Status st = fill(fd);
  if (st && ::fsync(fd) != 0) st = base::Fail(ErrnoPath("sync", dst, errno));
  if (st && ::fchmod(fd, perm & 07777) != 0) st = base::Fail(ErrnoPath("chmod", dst, errno));
  const int close_err = ::close(fd) != 0 ? errno : 0;
  if (st && close_err != 0) st = base::Fail(ErrnoPath("close", dst, close_err));
  if (!st) {
    ::unlink(temp.c_str());
    return base::Fail(st.error());
  }
  return temp;
}

// Puts temp at dst unless dst exists; temp is gone afterwards either way.
base::Status PlaceExclusive(const std::string& temp, const std::string& dst) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return base::Ok();
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    // No exclusive rename here: a hard link is exclusive too.
    if (::link(temp.c_str(), dst.c_str()) == 0) {
      ::unlink(temp.c_str());
      return base::Ok();
    }
    err = errno;
    if (err == EPERM || err == ENOTSUP || err == EMLINK) {
      // Nor links: the bulk gate keeps other writers of the folder out.
      struct stat st {};
      if (::lstat(dst.c_str(), &st) == 0) {
        err = EEXIST;
      } else if (::rename(temp.c_str(), dst.c_str()) == 0) {
        return base::Ok();
      } else {
        err = errno;
      }
    }
  }
  ::unlink(temp.c_str());
  return base::Fail(ErrnoPath("open", dst, err));
}

// Opens a regular file to read without following a link at its end.
base::Result<int> OpenRegular(const std::string& path, struct stat* st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return base::Fail(ErrnoPath("open", path, errno));
  if (::fstat(fd, st) != 0) {
    const int err = errno;
    ::close(fd);
    return base::Fail(ErrnoPath("stat", path, err));
  }
  if (!S_ISREG(st->st_mode)) {
    ::close(fd);
    return base::Fail(base::Error(fmt::format("open {}: structure: not a regular file", path), base::kInvalid, EINVAL));
  }
  return fd;
}

// Copies the regular file src to a new dst, streamed.
base::Status StreamExclusive(const std::string& src, const std::string& dst) {
  struct stat st {};
  const int in = TRY(OpenRegular(src, &st));
  auto temp = FilledTemp(dst, st.st_mode, [&](int fd) { return CopyAll(in, fd, src, dst); });
  ::close(in);
  if (!temp) return base::Fail(temp.error());
  return PlaceExclusive(*temp, dst);
}

base::Result<std::string> ReadRegular(const std::string& src, struct stat* st) {
  const int in = TRY(OpenRegular(src, st));
  std::string out;
  out.reserve(static_cast<size_t>(st->st_size));
  std::vector<char> buf(kChunk);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(in);
      return base::Fail(ErrnoPath("read", src, err));
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(in);
  return out;
}

// The entries of folder dir in ascending byte order of their names.
base::Result<std::vector<std::string>> SortedNames(const std::string& dir) {
  auto listed = TRY(base::ListDir(dir));
  std::vector<std::string> names;
  names.reserve(listed.size());
  for (auto& e : listed) names.push_back(std::move(e.name));
  std::sort(names.begin(), names.end());
  return names;
}

base::Status MakeDir(const std::string& dst, mode_t perm) {
  if (::mkdir(dst.c_str(), perm & 07777) != 0) return base::Fail(ErrnoPath("mkdir", dst, errno));
  return base::Ok();
}

base::Status Refuse(const std::string& src) {
  return base::Fail(base::Error(fmt::format("copy {}: structure: not a regular file, folder or link", src),
                                base::kInvalid, EINVAL));
}

}  // namespace

base::Status DestinationFree(const std::string& src, const std::string& dst) {
  if (!TRY(TakenByOther(src, dst))) return base::Ok();
  return base::Fail(ErrnoPath("rename", dst, EEXIST));
}

base::Result<std::string> MoveAsideFromTaken(const std::string& src, const std::string& dst, int64_t now_ms) {
  if (!TRY(TakenByOther(src, dst))) return std::string();
  for (int i = 0; i < kMaxFreeNameTries; ++i) {
    std::string suffix = fmt::format(".{}", now_ms + i);
    if (!TRY(LstatIfAny(dst + suffix))) return suffix;
  }
  return base::Fail(ErrnoPath("rename", dst, EEXIST));
}

base::Result<bool> MoveEntry(const std::string& src, const std::string& dst, bool cross_device) {
  TRY(base::MkdirAll(fp::Dir(dst), 0777));
  if (::rename(src.c_str(), dst.c_str()) == 0) return false;
  const int err = errno;
  if (err != EXDEV || !cross_device) {
    return base::Fail(base::Error::FromErrno(fmt::format("rename {} {}", src, dst), err));
  }
  TRY(CopyFileOverwriting(src, dst));
  if (::unlink(src.c_str()) != 0) return base::Fail(ErrnoPath("remove", src, errno));
  return true;
}

base::Status CopyFileOverwriting(const std::string& src, const std::string& dst) {
  struct stat st {};
  const int in = TRY(OpenRegular(src, &st));
  auto temp = FilledTemp(dst, st.st_mode, [&](int fd) { return CopyAll(in, fd, src, dst); });
  ::close(in);
  if (!temp) return base::Fail(temp.error());
  if (::rename(temp->c_str(), dst.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp->c_str());
    return base::Fail(ErrnoPath("rename", dst, err));
  }
  return base::Ok();
}

base::Status WriteExclusive(const std::string& path, std::string_view bytes, mode_t perm) {
  const std::string temp = TRY(FilledTemp(path, perm, [&](int fd) { return WriteAll(fd, bytes, path); }));
  return PlaceExclusive(temp, path);
}

base::Status CopySymlinkExclusive(const std::string& src, const std::string& dst) {
  struct stat st {};
  if (::lstat(dst.c_str(), &st) == 0) return base::Fail(base::Error::FromErrno(fmt::format("copy {} {}", src, dst), EEXIST));
  const std::string target = TRY(base::ReadLink(src));
  for (;;) {
    if (::symlink(target.c_str(), dst.c_str()) == 0) return base::Ok();
    if (errno != EINTR) return base::Fail(base::Error::FromErrno(fmt::format("symlink {} {}", target, dst), errno));
  }
}

base::Status CopyTreeExclusive(const std::string& src, const std::string& dst) {
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0) return base::Fail(ErrnoPath("lstat", src, errno));
  if (S_ISLNK(st.st_mode)) return CopySymlinkExclusive(src, dst);
  if (S_ISDIR(st.st_mode)) {
    TRY(MakeDir(dst, st.st_mode));
    for (const std::string& name : TRY(SortedNames(src))) TRY(CopyTreeExclusive(fp::Join(src, name), fp::Join(dst, name)));
    return base::Ok();
  }
  if (!S_ISREG(st.st_mode)) return Refuse(src);
  return StreamExclusive(src, dst);
}

base::Status CopyStructure(const std::string& src, const std::string& dst) {
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0) return base::Fail(ErrnoPath("lstat", src, errno));
  if (S_ISDIR(st.st_mode)) {
    // A folder copied into itself would copy its own copy again and again.
    if (fp::IsWithin(src, dst)) {
      return base::Fail(base::Error(fmt::format("copy {} {}: structure: a folder cannot hold its own copy", src, dst),
                                    base::kInvalid, EINVAL));
    }
    if (fp::Base(src) == ".corvanta") return CopyTreeExclusive(src, dst);
    TRY(MakeDir(dst, st.st_mode));
    TRY(base::Chmod(dst, st.st_mode & 07777));
    for (const std::string& name : TRY(SortedNames(src))) TRY(CopyStructure(fp::Join(src, name), fp::Join(dst, name)));
    return base::Ok();
  }
  if (S_ISLNK(st.st_mode)) return CopySymlinkExclusive(src, dst);
  if (!S_ISREG(st.st_mode)) return Refuse(src);
  if (!commits::IsPageDocument(fp::Base(src))) {
    TRY(StreamExclusive(src, dst));
    return platform::KeepDownloadMark(src, dst);
  }
  struct stat rs {};
  std::string bytes = TRY(ReadRegular(src, &rs));
  if (auto stripped = dataapi::StripCopyContent(bytes)) bytes = std::move(*stripped);
  TRY(WriteExclusive(dst, bytes, rs.st_mode));
  TRY(platform::KeepDownloadMark(src, dst));
  return base::Chmod(dst, rs.st_mode & 07777);
}

}  // namespace fernwick::structure
