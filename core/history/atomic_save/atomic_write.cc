#include "core/history/atomic_save/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>
#include <tuple>

#include "core/system/log/stderr_line.h"
#include "core/system/platform/download_mark.h"
#include "lib/base/filepath.h"
#include "lib/base/pass_times.h"

namespace fernwick::docwrite {
namespace {

// How many names are tried before giving up on creating a temporary file.
constexpr int kCreateTries = 100;

// A fresh run of digits for a temporary name.
std::string RandomDigits() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::to_string(gen() % 10'000'000'000ULL);
}

// Creates a new temporary file in dir; its descriptor and path.
base::Result<std::pair<int, std::string>> CreateTemp(const std::string& dir) {
  int err = 0;
  for (int i = 0; i < kCreateTries; ++i) {
    std::string path = base::filepath::Join(dir, std::string(kTempPrefix) + RandomDigits());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair<int, std::string>{fd, std::move(path)};
    err = errno;
    if (err != EEXIST) break;
  }
  return base::FailErrno("open " + dir, err);
}

// Writes bytes[from, to) at offset from.
base::Status WriteRange(int fd, std::string_view bytes, size_t from, size_t to) {
  while (from < to) {
    const ssize_t n = ::pwrite(fd, bytes.data() + from, to - from, static_cast<off_t>(from));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("write", errno);
    }
    from += static_cast<size_t>(n);
  }
  return base::Ok();
}

base::Status WriteAll(int fd, std::string_view bytes) { return WriteRange(fd, bytes, 0, bytes.size()); }

// Writes bytes over a file that holds held: only the blocks where the two
// differ, and all that lies past held's end.
base::Status WriteWhereChanged(int fd, std::string_view bytes, std::string_view held) {
  constexpr size_t kBlock = 4096;
  const size_t common = std::min(bytes.size(), held.size());
  auto same = [&](size_t at) {
    return std::memcmp(bytes.data() + at, held.data() + at, std::min(kBlock, common - at)) == 0;
  };
  size_t at = 0;
  while (at < bytes.size()) {
    while (at < common && same(at)) at = std::min(at + kBlock, common);
    if (at >= bytes.size()) break;
    size_t end = at;
    while (end < common && !same(end)) end = std::min(end + kBlock, common);
    if (end >= common) end = bytes.size();
    TRY(WriteRange(fd, bytes, at, end));
    at = end;
  }
  return base::Ok();
}

std::unexpected<base::Error> Step(std::string_view text, base::Error cause) {
  return base::FailWrap(text, std::move(cause));
}

// When this process started, as the file system states times.
const struct timespec kProcessStart = [] {
  struct timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}();

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

int SweepTemps(const std::string& dir, std::optional<struct timespec> cutoff) {
  auto folder = versions::Folder::OpenPath(dir);
  if (!folder) return 0;
  auto names = folder->Names();
  if (!names) return 0;
  const struct timespec before = cutoff.value_or(kProcessStart);
  int removed = 0;
  for (const std::string& n : *names) {
    if (!n.starts_with(kTempPrefix)) continue;
    auto st = folder->Lstat(n);
    if (!st || !S_ISREG(st->st_mode) || !Before(st->st_mtim, before) || !Before(st->st_ctim, before)) continue;
    if (folder->Unlink(n)) ++removed;
  }
  return removed;
}

namespace {

// Whether a failed swap says to rename instead: the document is gone, or
// the system cannot swap.
bool RenameInstead(const base::Error& e) {
  const int err = e.Errno();
  return err == ENOENT || err == EINVAL || err == ENOSYS || err == ENOTSUP;
}

}  // namespace

base::Status ReplaceFile(const std::string& tmp_path, const std::string& path, const WriteEnv& env, bool swap,
                         bool* swapped) {
  if (swapped) *swapped = false;
  auto dir = versions::Folder::OpenPath(base::filepath::Dir(path));
  if (!dir) return std::unexpected(dir.error());
  const std::string from = base::filepath::Base(tmp_path);
  const std::string to = base::filepath::Base(path);
  swap = swap && !env.rename;
  base::Status last = base::Ok();
  for (int i = 0; i < kRenameAttempts; ++i) {
    if (kRenameWaits[i].count() > 0 || env.sleep) {
      if (env.sleep) {
        env.sleep(kRenameWaits[i]);
      } else {
        std::this_thread::sleep_for(kRenameWaits[i]);
      }
    }
    if (swap) {
      last = dir->Exchange(from, to);
      if (last) {
        if (swapped) *swapped = true;
        return last;
      }
      if (!RenameInstead(last.error())) continue;
      swap = false;
    }
    last = env.rename ? env.rename(*dir, from, to) : dir->Rename(from, to);
    if (last) return last;
  }
  return last;
}

namespace {
base::PassTime write_pass("write.page");
}  // namespace

base::Status AtomicWriteFile(const std::string& path, std::string_view bytes, const WriteEnv& env,
                             std::optional<struct stat>* written, const std::function<base::Status()>& before_rename,
                             std::optional<base::FileIdentity>* placed) {
  base::TimedPass timed(write_pass);
  if (placed) placed->reset();
  const std::string dir = base::filepath::Dir(path);
  // The file the last write of path swapped out, where it may be written
  // over; else a new one.
  base::SharedBytes held;
  std::optional<std::pair<std::string, int>> spare = env.spares ? env.spares->Take(path, &held) : std::nullopt;
  const bool reused = spare.has_value();
  int fd = -1;
  std::string tmp;
  if (spare) {
    std::tie(tmp, fd) = std::move(*spare);
  } else {
    auto created = CreateTemp(dir);
    if (!created) return Step("create temp file", created.error());
    std::tie(fd, tmp) = std::move(*created);
  }
  base::Status filled = reused && !held.empty() ? WriteWhereChanged(fd, bytes, held) : WriteAll(fd, bytes);
  if (filled && reused && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    filled = base::FailErrno("truncate", errno);
  if (!filled) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Step("write temp file", filled.error());
  }
  if (::fsync(fd) != 0) {
    base::Error e = base::Error::FromErrno("fsync " + tmp, errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return Step("sync temp file", std::move(e));
  }
  struct stat flushed;
  const bool have_flushed = ::fstat(fd, &flushed) == 0;
  if (written) {
    if (have_flushed) written->emplace(flushed);
    else written->reset();
  }
  // A handle of the written file kept past the rename, for its identity there.
  const int kept = placed && have_flushed ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (::close(fd) != 0) {
    if (kept >= 0) ::close(kept);
    base::Error e = base::Error::FromErrno("close " + tmp, errno);
    ::unlink(tmp.c_str());
    return Step("close temp file", std::move(e));
  }
  // The document's permission bits (a spare had the document's of its
  // time; without a document it has a new file's).
  struct stat st;
  const bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // The document as its known bytes left it, nothing having touched it since.
  const bool as_known = regular && env.known && base::FileIdentityOf(st) == env.known->id;
  if (regular || ::stat(path.c_str(), &st) == 0) {
    (void)::chmod(tmp.c_str(), st.st_mode & 0777);
  } else if (reused) {
    (void)::chmod(tmp.c_str(), 0600);
  }
  (void)platform::KeepDownloadMarkForSave(path, tmp);
  if (before_rename) {
    if (auto ready = before_rename(); !ready) {
      if (kept >= 0) ::close(kept);
      ::unlink(tmp.c_str());
      return ready;
    }
  }
  bool swapped = false;
  if (auto moved = ReplaceFile(tmp, path, env, env.spares && regular, &swapped); !moved) {
    if (kept >= 0) ::close(kept);
    ::unlink(tmp.c_str());
    return Step("rename to target", moved.error());
  }
  if (swapped) {
    // What came out is what path held at the swap: a folder put there since
    // the look above goes back (a rename would not have replaced it).
    struct stat out;
    if (::lstat(tmp.c_str(), &out) == 0 && S_ISDIR(out.st_mode)) {
      (void)ReplaceFile(tmp, path, {}, /*swap=*/true);
      if (kept >= 0) ::close(kept);
      ::unlink(tmp.c_str());
      return Step("rename to target", base::Error::FromErrno("rename " + path, EISDIR));
    }
  }
  if (kept >= 0) {
    *placed = base::PlacedIdentity(kept, flushed);
    ::close(kept);
  }
  // The new bytes are in place: a folder that cannot be flushed now is no
  // reason to tell the caller its write failed.
  auto synced = env.sync_dir ? env.sync_dir(dir) : versions::SyncDir(dir);
  if (swapped) {
    // (Kept only once the swap is on disk: until then a crash of the system
    // could find the old file under the document's name.)
    if (synced) env.spares->Keep(path, tmp, as_known ? &*env.known : nullptr);
    else RemoveSwappedOut(tmp);
  }
  if (!synced) {
    const std::string line = fmt::format("Could not sync the folder of {} after writing it: sync directory: {}", path,
                                         synced.error().message());
    if (env.log) {
      env.log->Print(line);
    } else {
      logging::StderrLine(line);
    }
  }
  return base::Ok();
}

}  // namespace fernwick::docwrite
