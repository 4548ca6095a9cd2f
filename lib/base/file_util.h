// Files and folders without exceptions: atomic private writes, bounded reads,
// listing, stat and removal. Failures carry errno through FailErrno, so codes
// such as kNotExist, kExist and kPermission can be matched with Error::Is.
//
// WriteFileAtomic writes "." + name + "." + random hex in the target's folder,
// writes every byte, syncs the file (when asked), renames it over the target
// and syncs the folder (when asked). On any failure the temporary file is
// removed; the target then holds either its old content or the whole new one,
// never part of it. Once the rename succeeded the write counts as done: a
// folder sync that fails after it is only warned about (see
// SetWriteWarning), since the new content is what the file now holds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/stat_info.h"

namespace base {

// The steps of WriteFileAtomic, for fault injection in tests.
enum class WriteStep { kCreate, kWrite, kSyncFile, kClose, kRename, kSyncDir };

struct WriteOptions {
  mode_t mode = 0600;   // permissions of the new file (applied exactly, umask ignored)
  bool sync = true;     // fsync the file before the rename and the folder after it
  // The temporary file's name before its 16 random hex digits; "." + name +
  // "." when empty.
  std::string temp_prefix;
  // Called before each step; a failure returned here is treated as that step
  // failing. For tests only.
  std::function<Status(WriteStep)> fault_hook;
};

// Where WriteFileAtomic's warnings go (a line of text each); standard error
// until a program sets its own. Thread-safe.
void SetWriteWarning(std::function<void(std::string_view line)> warn);

// Removes the temporary files that WriteFileAtomic for path left when the
// process ended mid-write ("." + name + "." + hex digits beside it); gives
// the names removed. Call only where no write of path can be under way.
Result<std::vector<std::string>> RemoveWriteLeftovers(const std::string& path);

// Moves path aside to path + suffix, or, when that name is taken, to
// path + suffix + "-<n>" with the first free n from 2 (never replacing a
// file), then syncs the folder (a failed sync is warned about); gives the
// new name.
Result<std::string> SetAside(const std::string& path, std::string_view suffix);

// Renames from to to unless to exists (never replaces); kExist when it does.
Status RenameNoReplace(const std::string& from, const std::string& to);
// Swaps the names of a and b in one step (renameat2 RENAME_EXCHANGE): both
// must exist, on one file system.
Status RenameExchange(const std::string& a, const std::string& b);

// Replaces path with data atomically (see above).
Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& opts = {});
// Creates a new file prefix + random hex digits in dir (O_EXCL, mode), writes
// data and closes it; gives its path. On failure nothing is left behind.
// Nothing is synced.
Result<std::string> CreateTempFile(const std::string& dir, std::string_view prefix, std::string_view data,
                                   mode_t mode = 0600);
// Whether this process can make a file in dir: an unnamed file (O_TMPFILE)
// is made there and closed, which leaves nothing behind whatever happens to
// the process; where the file system makes no unnamed files, a named one,
// fallback_prefix + random hex digits, is made and removed, which a kill
// between the two leaves for the caller to sweep.
Status CheckCanCreateIn(const std::string& dir, std::string_view fallback_prefix);
// link(2), retried while interrupted; kExist when to exists.
Status Link(const std::string& from, const std::string& to);
// Creates path with data only when it does not exist yet (kExist otherwise);
// not atomic: a reader may see it part written.
Status CreateExclusive(const std::string& path, std::string_view data, mode_t mode = 0600);
// Writes data to path in place (created with mode, truncated); not atomic.
Status WriteFile(const std::string& path, std::string_view data, mode_t mode = 0600);
// Appends data to path (created with mode if missing).
Status AppendFile(const std::string& path, std::string_view data, mode_t mode = 0600);
// The whole content of a file.
Result<std::string> ReadFile(const std::string& path);
// The content of a file of at most limit bytes; a larger file gives kTooLarge.
Result<std::string> ReadFileLimited(const std::string& path, size_t limit);
// The bytes of the file from offset to its end (kTooLarge past limit), and
// in *info what the opened file was when it was read (so that a caller can
// tell it is still the file it read before).
Result<std::string> ReadFileFrom(const std::string& path, int64_t offset, size_t limit, FileInfo* info);

// True when path exists (following symlinks).
bool Exists(const std::string& path);
// True when path is a folder (following symlinks).
bool IsDir(const std::string& path);
// True when path is a regular file (following symlinks).
bool IsRegular(const std::string& path);

// Creates path and missing parents with mode; an existing folder is fine,
// an existing non-folder gives kExist.
Status MkdirAll(const std::string& path, mode_t mode = 0700);
// Removes path and everything under it (symlinks are removed, not followed);
// a missing path is not an error.
Status RemoveAll(const std::string& path);
// Removes a file, symlink or empty folder.
Status Remove(const std::string& path);
// rename(2).
Status Rename(const std::string& from, const std::string& to);
// chmod(2).
Status Chmod(const std::string& path, mode_t mode);
// Creates a symlink at link pointing to target.
Status Symlink(const std::string& target, const std::string& link);
// The target text of a symlink.
Result<std::string> ReadLink(const std::string& path);

// Information on path, following symlinks.
Result<FileInfo> Stat(const std::string& path);
// Information on path itself (a symlink is described, not followed).
Result<FileInfo> Lstat(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_dir = false;      // the entry itself is a folder (symlinks not followed)
  bool is_symlink = false;
};
// The entries of a folder without "." and "..", sorted by name.
Result<std::vector<DirEntry>> ListDir(const std::string& path);

// The first entry name of a folder (in the folder's own order) that is not
// one of passed_over, without listing the rest; none when every entry is.
Result<std::optional<std::string>> FirstNameBeyond(const std::string& path,
                                                   const std::vector<std::string_view>& passed_over);

struct DirEntryInfo {
  std::string name;
  FileInfo info;  // the entry itself (symlinks not followed)
};
// The entries of a folder without "." and "..", sorted by name, each with
// what lstat tells of it, looked up by its name in the opened folder (one
// name, where a path is walked from its root): an entry gone before it was
// looked at is left out.
Result<std::vector<DirEntryInfo>> ListDirInfo(const std::string& path);

// Creates a new private folder (0700) under the system temporary folder
// ($TMPDIR, else /tmp) named prefix + random part; returns its path.
Result<std::string> MakeTempDir(std::string_view prefix);

// A temporary folder removed with everything in it when destroyed; for tests.
// Aborts when the folder cannot be created.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(std::string_view prefix = "fw-test-");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  // The folder's absolute path (symlinks resolved).
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Sub(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace base
