#include "core/served/storage/atomic_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/system/platform/download_mark.h"
#include "lib/base/common_prefix.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/opened_file.h"
#include "lib/base/pass_times.h"

namespace fernwick::served {
namespace {

std::mutex g_counter_mu;
unsigned g_counter = 0;  // guarded by g_counter_mu

constexpr size_t kMaxTempNameBytes = 200;

// Writes bytes into fd at offset at.
base::Status PwriteAll(int fd, std::string_view bytes, size_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("served: write temporary", errno);
    }
    done += static_cast<size_t>(n);
  }
  return base::Ok();
}

// Writes data's bytes from offset at on into fd at the same offsets.
base::Status WriteAllAt(int fd, std::string_view data, size_t at) {
  return at >= data.size() ? base::Ok() : PwriteAll(fd, data.substr(at), at);
}

// A descriptor closed when it goes.
struct WrittenHandle {
  int fd = -1;
  WrittenHandle() = default;
  WrittenHandle(const WrittenHandle&) = delete;
  WrittenHandle& operator=(const WrittenHandle&) = delete;
  ~WrittenHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes data over what the temporary holds (held, the bytes it was filled
// with: only from the first byte that differs from them), cuts a reused
// file to the new size, starts writing out, sets the mode, syncs (telling
// written once the bytes are out, before the sync) and closes; the first
// failure wins, the close's only when the rest succeeded. fd is
// closed in every case. With kept, a synced file's status once it is done
// goes to flushed and a second handle of it to kept (none when either
// cannot be had).
base::Status FillAtomicTemp(int fd, std::string_view data, std::string_view held, mode_t mode,
                            const std::vector<std::pair<std::string, std::string>>& xattrs, bool sync,
                            bool reused, const std::function<void()>& syncing,
                            const std::function<void()>& written, WrittenHandle* kept = nullptr,
                            struct stat* flushed = nullptr) {
  base::Status st = WriteAllAt(fd, data, base::CommonPrefixSize(data, held));
  if (st && (reused || held.size() > data.size()) && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0)
    st = base::FailErrno("served: cut temporary", errno);
  if (st && sync) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (st)
    for (const auto& [name, value] : xattrs) (void)::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
  if (st && sync && syncing) syncing();
  // (The mode goes to the disk with the bytes: set after the sync, it
  // would start another commit of a journal, which a folder synced beside
  // the write would then wait for.)
  if (st && ::fchmod(fd, mode) != 0) st = base::FailErrno("served: set temporary mode", errno);
  // (The sync would wait for the bytes' way out first all the same; a
  // journal's file system notes the last of their blocks' metadata then.)
  if (st && sync && written) {
    (void)::sync_file_range(fd, 0, 0,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    written();
  }
  if (st && sync && ::fsync(fd) != 0) st = base::FailErrno("served: sync temporary", errno);
  if (st && sync && kept && ::fstat(fd, flushed) == 0) kept->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const int close_err = ::close(fd) != 0 ? errno : 0;
  if (st && close_err != 0) st = base::FailErrno("served: close temporary", close_err);
  return st;
}

// Whether the file at path holds exactly expected (read a block at a time,
// so a large file that matches costs no copy of it).
bool FileHolds(const std::string& path, std::string_view expected, const AtomicWriteOptions& opts) {
  auto file = base::OpenedFile::Open(path);
  return file && (opts.compare ? opts.compare(*file, expected) : file->Holds(expected));
}

// Undoes a swap whose swapped-out bytes the caller could not keep: temp
// (holding them) goes back in place of path. Should what comes out not be
// data (a writer replaced the written file meanwhile), that newer file is
// put back in place and the swapped-out one is left where it lies, under
// temp's name. Gives why, when the target could not be given back.
base::Status PutBack(const std::string& temp, const std::string& path, std::string_view data,
                     const AtomicWriteOptions& opts) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    // (The written file gone already: what came out takes its place.)
    if (errno == ENOENT && ::rename(temp.c_str(), path.c_str()) == 0) return base::Ok();
    return base::FailErrno("served: put back " + path, errno);
  }
  if (FileHolds(temp, data, opts)) {
    ::unlink(temp.c_str());
    return base::Ok();
  }
  (void)::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
  return base::Ok();
}

}  // namespace

std::string NextAtomicTempPath(const std::string& dir, std::string_view name) {
  unsigned n;
  {
    std::lock_guard<std::mutex> lock(g_counter_mu);
    g_counter = (g_counter + 1) % 1000000;
    n = g_counter;
  }
  if (name.size() > kMaxTempNameBytes) {
    size_t cut = kMaxTempNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return base::filepath::Join(dir, fmt::format(".{}.{}.{}.tmp", name, ::getpid(), n));
}

long AtomicTempPid(std::string_view name) {
  if (!name.starts_with(".") || !name.ends_with(".tmp")) return -1;
  std::string_view rest = name.substr(0, name.size() - 4);
  const size_t counter_dot = rest.rfind('.');
  if (counter_dot == std::string_view::npos) return -1;
  std::string_view counter = rest.substr(counter_dot + 1);
  rest = rest.substr(0, counter_dot);
  const size_t pid_dot = rest.rfind('.');
  if (pid_dot == std::string_view::npos || pid_dot == 0) return -1;
  std::string_view pid = rest.substr(pid_dot + 1);
  auto digits = [](std::string_view s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (!digits(counter) || !digits(pid)) return -1;
  return std::stol(std::string(pid));
}

base::Status RenameUnsynced(const std::string& temp, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      ::unlink(temp.c_str());  // what path held
      return base::Ok();
    }
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return base::FailErrno("served: swap into " + path, errno);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return base::FailErrno("served: rename over " + path, errno);
  return base::Ok();
}

base::Status SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("served: open folder " + dir, errno);
  base::Status st;
  if (::fsync(fd) != 0) st = base::FailErrno("served: sync folder " + dir, errno);
  const int close_err = ::close(fd) != 0 ? errno : 0;
  if (st && close_err != 0) st = base::FailErrno("served: close folder " + dir, close_err);
  return st;
}

bool DirSyncUnsupported(const base::Error& e) {
  switch (e.Errno()) {
    case EISDIR:
    case EPERM:
    case EINVAL:
    case ENOTSUP:
    case EBADF:
    case EACCES:
      return true;
    default:
      return e.Is(base::kPermission);
  }
}

AtomicTemp::AtomicTemp(AtomicTemp&& o) noexcept
    : target_(std::move(o.target_)),
      path_(std::exchange(o.path_, std::string())),
      fd_(std::exchange(o.fd_, -1)),
      reused_(std::exchange(o.reused_, false)),
      held_(std::exchange(o.held_, base::SharedBytes())),
      held_at_(std::exchange(o.held_at_, std::string_view())),
      filled_(std::exchange(o.filled_, 0)),
      sent_(std::exchange(o.sent_, 0)) {}

AtomicTemp& AtomicTemp::operator=(AtomicTemp&& o) noexcept {
  if (this != &o) {
    Discard();
    target_ = std::move(o.target_);
    path_ = std::exchange(o.path_, std::string());
    fd_ = std::exchange(o.fd_, -1);
    reused_ = std::exchange(o.reused_, false);
    held_ = std::exchange(o.held_, base::SharedBytes());
    held_at_ = std::exchange(o.held_at_, std::string_view());
    filled_ = std::exchange(o.filled_, 0);
    sent_ = std::exchange(o.sent_, 0);
  }
  return *this;
}

void AtomicTemp::Discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
  held_ = base::SharedBytes();
  held_at_ = {};
  filled_ = 0;
  sent_ = 0;
}

base::Result<AtomicTemp> AtomicTemp::Holding(const std::string& target, base::SharedBytes held) {
  AtomicTemp out = TRY(Make(target));
  out.held_ = std::move(held);
  return out;
}

base::Status AtomicTemp::PrefillTo(size_t upto) {
  upto = std::min(upto, held_.size());
  if (fd_ < 0 || upto <= filled_) return base::Ok();
  TRY(WriteAllAt(fd_, held_.view().substr(0, upto), filled_));
  filled_ = upto;
  return base::Ok();
}

base::Status AtomicTemp::FillTo(size_t upto) {
  TRY(PrefillTo(upto));
  SendOut(std::min(upto, held_.size()));
  return base::Ok();
}

base::Status AtomicTemp::Append(std::string_view bytes) {
  if (fd_ < 0) return base::Fail("served: the temporary is gone");
  TRY(PwriteAll(fd_, bytes, filled_));
  filled_ += bytes.size();
  SendOut(filled_);
  return base::Ok();
}

void AtomicTemp::SendOut(size_t upto) {
  if (fd_ < 0) return;
  // (Whole pages only: one the write changes would go out twice.)
  constexpr size_t kPage = 4096;
  const size_t end = upto / kPage * kPage;
  if (end > sent_) {
    (void)::sync_file_range(fd_, static_cast<off_t>(sent_), static_cast<off_t>(end - sent_), SYNC_FILE_RANGE_WRITE);
    sent_ = end;
  }
}

std::pair<std::string, int> AtomicTemp::Take() {
  std::pair<std::string, int> out{std::exchange(path_, std::string()), std::exchange(fd_, -1)};
  target_.clear();
  reused_ = false;
  held_ = base::SharedBytes();
  held_at_ = {};
  filled_ = 0;
  sent_ = 0;
  return out;
}

base::Result<AtomicTemp> AtomicTemp::Make(const std::string& target, docwrite::SpareTemps* spares) {
  // (Timed: a new file's creation costs more where many were removed of
  // late, and it runs outside the write's own pass.)
  static base::PassTime temp_pass("folder.temp");
  base::TimedPass timed(temp_pass);
  AtomicTemp out;
  if (auto spare = spares ? spares->Take(target) : std::nullopt) {
    std::tie(out.path_, out.fd_) = std::move(*spare);
    out.target_ = target;
    out.reused_ = true;
    return out;
  }
  out.path_ = NextAtomicTempPath(base::filepath::Dir(target), base::filepath::Base(target));
  out.fd_ = ::open(out.path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out.fd_ < 0) return base::FailErrno("served: create temporary " + out.path_, errno);
  out.target_ = target;
  return out;
}

base::Status AtomicWriteFile(const std::string& path, std::string_view data, const AtomicWriteOptions& opts) {
  const std::string dir = base::filepath::Dir(path);
  TRY(base::MkdirAll(dir, 0777));  // less the process's umask
  const bool ahead = opts.temp && opts.temp->For(path);
  const bool reused = ahead && opts.temp->reused();
  // (Kept while the write lasts: the temporary's owner may let it go.)
  const base::SharedBytes held_bytes = ahead ? opts.temp->held() : base::SharedBytes();
  const std::string_view held = (held_bytes.empty() && ahead ? opts.temp->held_at() : held_bytes.view())
                                    .substr(0, ahead ? opts.temp->filled() : 0);
  auto [temp, fd] =
      ahead ? opts.temp->Take() : std::pair<std::string, int>(NextAtomicTempPath(dir, base::filepath::Base(path)), -1);
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 0777;

  if (opts.placed_identity) opts.placed_identity->reset();
  if (fd < 0) fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return base::FailErrno("served: create temporary " + temp, errno);
  // (A handle of the written file kept past the rename, for its identity there.)
  WrittenHandle kept;
  struct stat flushed {};
  if (auto filled = FillAtomicTemp(fd, data, held, mode, opts.xattrs, opts.sync, reused, opts.syncing,
                                   opts.written, opts.placed_identity ? &kept : nullptr, &flushed);
      !filled) {
    ::unlink(temp.c_str());
    return filled;
  }
  (void)platform::KeepDownloadMarkForSave(path, temp);
  if (opts.check) {
    if (auto ok = opts.check(); !ok) {
      ::unlink(temp.c_str());
      return ok;
    }
  }
  // What the swap is to take out, known by its identity: checked right
  // before it, with the change time.
  std::optional<base::FileIdentity> out_identity;
  if (opts.displaced && opts.displaced_expected && opts.displaced_identity) {
    out_identity = opts.displaced_identity();
    if (out_identity && base::RegularFileIdentity(path) != out_identity) out_identity.reset();
  }
  bool exchanged = false;
  if (opts.displaced) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      exchanged = true;
    } else if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      const int err = errno;
      ::unlink(temp.c_str());
      return base::FailErrno("served: swap into " + path, err);
    }
  }
  if (!exchanged && !opts.sync) {
    if (auto moved = RenameUnsynced(temp, path); !moved) {
      ::unlink(temp.c_str());
      return moved;
    }
  } else if (!exchanged && ::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return base::FailErrno("served: rename over " + path, err);
  }
  if (kept.fd >= 0) *opts.placed_identity = base::PlacedIdentity(kept.fd, flushed);
  if (exchanged) {
    // The temporary now holds what the target held at the instant of the
    // swap: the file checked right before it, untouched since, when only its
    // change time moved (every write to it shows in its modification time
    // or size, as its giver promised).
    const auto out = out_identity ? base::RegularFileIdentity(temp) : std::nullopt;
    const bool unchanged = out && base::UnwrittenSince(*out_identity, *out);
    if (!unchanged && (!opts.displaced_expected || !FileHolds(temp, opts.displaced_expected(), opts))) {
      auto old = base::ReadFile(temp);
      base::Status heard = old ? opts.displaced(*old) : base::Status(std::unexpected(old.error()));
      if (!heard) {
        if (opts.placed_identity) opts.placed_identity->reset();
        if (auto back = PutBack(temp, path, data, opts); !back)
          return base::Fail(base::Error(heard.error().message() + " (" + back.error().message() + ")",
                                        heard.error().code()));
        (void)(opts.sync_dir ? opts.sync_dir(dir) : SyncDirectory(dir));
        return heard;
      }
    }
  }
  // The caller hears first: what it does then need not wait for a removal.
  if (opts.placed) opts.placed();
  if (exchanged) {
    if (opts.remove_displaced)
      opts.remove_displaced(temp);
    else
      docwrite::RemoveSwappedOut(temp);
  }
  base::Status synced = !opts.sync ? base::Ok() : opts.sync_dir ? opts.sync_dir(dir) : SyncDirectory(dir);
  if (synced || !opts.strict || DirSyncUnsupported(synced.error())) return base::Ok();
  return base::Fail(base::Error(synced.error().message(), kAfterRename, synced.error().Errno()));
}

}  // namespace fernwick::served
