#include "core/servedupload/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "core/served/atomic_write.h"
#include "core/served/temp_sweep.h"
#include "core/served/paths.h"
#include "core/servedupload/names.h"
#include "core/servedupload/refusal.h"

namespace fernwick::servedupload {
namespace {

constexpr size_t kCompareChunk = 1 << 16;
// Folders swept of dead writers' temporaries by this process; forgotten
// when full, so a folder is at worst swept again.
constexpr size_t kSweptFolders = 4096;
constexpr size_t kSweepEntries = 100000;

// Removes, once per folder and process, the temporaries that a killed
// process left in dir.
void SweepOnce(const std::string& dir) {
  static std::mutex mu;
  static std::set<std::string> swept;
  {
    std::lock_guard lk(mu);
    if (swept.contains(dir)) return;
    if (swept.size() >= kSweptFolders) swept.clear();
    swept.insert(dir);
  }
  served::SweepOptions opts;
  opts.max_entries = kSweepEntries;
  (void)served::SweepDeadTemporaries(dir, opts);
}

// Whether the file at path holds exactly content; none when it is missing.
base::Result<std::optional<bool>> SameContent(const std::string& path, std::string_view content) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<bool>();
    if (errno == ELOOP) return std::optional<bool>(false);  // a link holds the name: taken
    return base::FailErrno("servedupload: open " + path, errno);
  }
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == content.size();
  std::string buf(kCompareChunk, '\0');
  size_t off = 0;
  while (same) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return base::FailErrno("servedupload: read " + path, err);
    }
    if (n == 0) {
      same = off == content.size();
      break;
    }
    same = off + static_cast<size_t>(n) <= content.size() &&
           std::memcmp(buf.data(), content.data() + off, static_cast<size_t>(n)) == 0;
    off += static_cast<size_t>(n);
  }
  ::close(fd);
  return std::optional<bool>(same);
}

// The hidden temporary a stored upload is written to; removed with it.
class Temporary {
 public:
  ~Temporary() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Writes content to a new temporary in dir, synced.
  base::Status Make(const std::string& dir, std::string_view name, std::string_view content) {
    std::string path = served::NextAtomicTempPath(dir, name);
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return base::FailErrno("servedupload: create " + path, errno);
    path_ = std::move(path);
    size_t off = 0;
    while (off < content.size()) {
      const ssize_t n = ::write(fd, content.data() + off, content.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        return base::FailErrno("servedupload: write " + path_, err);
      }
      off += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
      const int err = errno;
      ::close(fd);
      return base::FailErrno("servedupload: sync " + path_, err);
    }
    if (::close(fd) != 0) return base::FailErrno("servedupload: close " + path_, errno);
    return base::Ok();
  }
  // Gives the temporary the name path unless it exists: 0, EEXIST or the
  // error. Without hard links, a rename that never replaces.
  int Place(const std::string& path) {
    if (::link(path_.c_str(), path.c_str()) == 0) return 0;
    const int err = errno;
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EMLINK) return err;
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) return errno;
    path_.clear();
    return 0;
  }

 private:
  std::string path_;
};

}  // namespace

base::Result<Stored> StoreUpload(const served::ConsentRegistry& registry, std::string_view folder,
                                 std::string_view name, std::string_view content, std::string_view sha256) {
  const auto [base, ext] = SplitUploadName(name);
  Temporary temp;
  for (size_t n = kFirstDigits; n <= kLastDigits; n += 2) {
    Stored s;
    s.name = CandidateName(base, sha256, n, ext);
    s.bytes = static_cast<int64_t>(content.size());
    const std::string rel = folder.empty() ? s.name : std::string(folder) + "/" + s.name;
    TRY(served::ValidateSegments(rel));
    s.path = TRY(registry.ResolveWrite(rel));
    // A name that comes and goes under a racing writer is tried a few times.
    for (int attempt = 0; attempt < 4; attempt++) {
      const std::optional<bool> same = TRY(SameContent(s.path, content));
      if (same) {
        if (!*same) break;  // other bytes: the next candidate
        return s;
      }
      if (!temp.made()) {
        SweepOnce(served::UpathDir(s.path));
        TRY(temp.Make(served::UpathDir(s.path), s.name, content));
      }
      const int err = temp.Place(s.path);
      if (err == EEXIST) continue;  // made meanwhile: compare what is there
      if (err != 0) return base::FailErrno("servedupload: link " + s.path, err);
      (void)served::SyncDirectory(served::UpathDir(s.path));
      s.created = true;
      return s;
    }
  }
  return base::Fail(Refusal(409, kNoFreeName));
}

}  // namespace fernwick::servedupload
