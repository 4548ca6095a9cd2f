#include "core/served/uploads/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "core/served/storage/atomic_write.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/temp_sweep.h"
#include "core/served/uploads/names.h"
#include "core/system/upload_store/names.h"
#include "core/served/uploads/refusal.h"

namespace fernwick::servedupload {
namespace {

constexpr size_t kCompareChunk = 1 << 16;
// Bytes written through the page cache are sent on to the disk in pieces
// of this size.
constexpr int64_t kStartWriteback = 1 << 20;
// Direct I/O: addresses, file offsets and lengths are multiples of this
// (every file system's block is at most this large); the most pieces one
// call writes.
constexpr size_t kDirectBlock = 4096;
constexpr size_t kGatherPieces = 16;

// Turns direct I/O on fd on or off; false (with errno) when refused.
bool SetDirectIo(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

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

int OpenRead(const std::string& path, int extra) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads up to n bytes, short only at the end; -1 on an error.
ssize_t ReadFull(int fd, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t k = ::read(fd, buf + got, n - got);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return -1;
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  return static_cast<ssize_t>(got);
}

// Whether the file at path holds exactly the bytes of the file at ours;
// none when it is missing.
base::Result<std::optional<bool>> SameContent(const std::string& path, const std::string& ours, int64_t size) {
  const int fd = OpenRead(path, O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<bool>();
    if (errno == ELOOP) return std::optional<bool>(false);  // a link holds the name: taken
    return base::FailErrno("servedupload: open " + path, errno);
  }
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
  int mine = -1;
  if (same && (mine = OpenRead(ours, 0)) < 0) {
    const int err = errno;
    ::close(fd);
    return base::FailErrno("servedupload: open " + ours, err);
  }
  std::string a(kCompareChunk, '\0'), b(kCompareChunk, '\0');
  int err = 0;
  while (same) {
    const ssize_t n = ReadFull(fd, a.data(), a.size());
    const ssize_t m = ReadFull(mine, b.data(), b.size());
    if (n < 0 || m < 0) {
      err = errno;
      break;
    }
    same = n == m && std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) == 0;
    if (n == 0) break;
  }
  ::close(fd);
  if (mine >= 0) ::close(mine);
  if (err != 0) return base::FailErrno("servedupload: read " + path, err);
  return std::optional<bool>(same);
}

}  // namespace

base::Result<UploadFile> UploadFile::Create(const std::string& dir, std::string_view name) {
  SweepOnce(dir);
  std::string path = served::NextAtomicTempPath(dir, name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::FailErrno("servedupload: create " + path, errno);
  // Direct I/O is asked for once the file exists: a file system that has
  // none refuses the flag, and the file goes through the page cache.
  return UploadFile(dir, std::move(path), fd, SetDirectIo(fd, true));
}

UploadFile::UploadFile(UploadFile&& o) noexcept
    : dir_(std::move(o.dir_)),
      path_(std::move(o.path_)),
      fd_(o.fd_),
      size_(o.size_),
      started_(o.started_),
      direct_(o.direct_) {
  o.path_.clear();
  o.fd_ = -1;
}

UploadFile::~UploadFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

size_t UploadFile::DirectPrefix(std::string_view bytes) const {
  if (!direct_ || size_ % kDirectBlock != 0 || reinterpret_cast<uintptr_t>(bytes.data()) % kDirectBlock != 0) return 0;
  return bytes.size() / kDirectBlock * kDirectBlock;
}

base::Status UploadFile::EndDirect() {
  direct_ = false;
  if (!SetDirectIo(fd_, false))
    return base::FailErrno("servedupload: leave direct I/O on " + path_, errno);
  return base::Ok();
}

void UploadFile::Wrote(size_t n, bool direct) {
  size_ += static_cast<int64_t>(n);
  if (direct) {
    started_ = size_;  // nothing of it waits in the page cache
    return;
  }
  // Every whole piece starts on its way to disk now, so that the sync at
  // the end waits only for the last one.
  if (size_ - started_ >= kStartWriteback) {
    (void)::sync_file_range(fd_, started_, size_ - started_, SYNC_FILE_RANGE_WRITE);
    started_ = size_;
  }
}

base::Status UploadFile::Write(std::string_view bytes) {
  if (fd_ < 0) return base::Fail("servedupload: write after sync", base::kClosed);
  while (!bytes.empty()) {
    const size_t direct = DirectPrefix(bytes);
    if (direct == 0 && direct_) TRY(EndDirect());
    const ssize_t n = ::write(fd_, bytes.data(), direct > 0 ? direct : bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL && direct > 0) {
      TRY(EndDirect());  // the file system wants other alignments
      continue;
    }
    if (n < 0) return base::FailErrno("servedupload: write " + path_, errno);
    if (n == 0) return base::FailErrno("servedupload: write " + path_, ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(n));
    Wrote(static_cast<size_t>(n), direct > 0);
  }
  return base::Ok();
}

base::Status UploadFile::Write(std::span<const std::string_view> pieces) {
  if (fd_ < 0) return base::Fail("servedupload: write after sync", base::kClosed);
  while (!pieces.empty()) {
    // The leading pieces that are whole blocks go out in one call.
    iovec iov[kGatherPieces];
    size_t count = 0;
    while (count < std::min(pieces.size(), kGatherPieces) && !pieces[count].empty() &&
           DirectPrefix(pieces[count]) == pieces[count].size()) {
      iov[count] = {const_cast<char*>(pieces[count].data()), pieces[count].size()};
      ++count;
    }
    if (count < 2) {
      TRY(Write(pieces.front()));
      pieces = pieces.subspan(1);
      continue;
    }
    const ssize_t n = ::writev(fd_, iov, static_cast<int>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL) {
      TRY(EndDirect());
      continue;
    }
    if (n < 0) return base::FailErrno("servedupload: write " + path_, errno);
    Wrote(static_cast<size_t>(n), true);
    // What a short write left of its pieces goes on one by one.
    size_t done = static_cast<size_t>(n);
    while (!pieces.empty() && done >= pieces.front().size()) {
      done -= pieces.front().size();
      pieces = pieces.subspan(1);
    }
    if (done > 0) {
      TRY(Write(pieces.front().substr(done)));
      pieces = pieces.subspan(1);
    }
  }
  return base::Ok();
}

base::Status UploadFile::Sync() {
  if (fd_ < 0) return base::Fail("servedupload: synced twice", base::kClosed);
  const int fd = fd_;
  fd_ = -1;
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return base::FailErrno("servedupload: sync " + path_, err);
  }
  if (::close(fd) != 0) return base::FailErrno("servedupload: close " + path_, errno);
  return base::Ok();
}

int UploadFile::Place(const std::string& target) {
  if (::link(path_.c_str(), target.c_str()) == 0) return 0;
  const int err = errno;
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EMLINK) return err;
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return errno;
  path_.clear();
  return 0;
}

base::Result<Stored> StoreUpload(const served::ConsentRegistry& registry, std::string_view folder,
                                 std::string_view name, UploadFile& file, std::string_view sha256) {
  const auto [base, ext] = SplitUploadName(name);
  for (size_t n = kFirstDigits; n <= kLastDigits; n += 2) {
    Stored s;
    s.name = uploads::StoredName(base, sha256, n, ext);
    s.bytes = file.size();
    const std::string rel = folder.empty() ? s.name : std::string(folder) + "/" + s.name;
    TRY(served::ValidateSegments(rel));
    s.path = TRY(registry.ResolveWrite(rel));
    // A name that comes and goes under a racing writer is tried a few times.
    for (int attempt = 0; attempt < 4; attempt++) {
      const std::optional<bool> same = TRY(SameContent(s.path, file.path(), file.size()));
      if (same) {
        if (!*same) break;  // other bytes: the next candidate
        return s;
      }
      if (served::UpathDir(s.path) != file.dir())
        return base::Fail("servedupload: " + s.path + " lies outside the upload's folder " + file.dir());
      const int err = file.Place(s.path);
      if (err == EEXIST) continue;  // made meanwhile: compare what is there
      if (err != 0) return base::FailErrno("servedupload: link " + s.path, err);
      (void)served::SyncDirectory(file.dir());
      s.created = true;
      return s;
    }
  }
  return base::Fail(Refusal(409, kNoFreeName));
}

}  // namespace fernwick::servedupload
