// Confined folder handles for the version store.
//
// A Folder is an open descriptor of one folder; every file operation names a
// single entry inside it (no "/", not "." or ".."), so no name can leave the
// folder; files are opened with openat2(RESOLVE_BENEATH) as a second guard.
// Child folders are opened by OpenVerifiedChild, which refuses symbolic links
// and non-folders and checks that the folder opened is the one looked up.
// Errors carry errno (base::kNotExist for a missing name).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::versions {

// Go's %q of a text: double quotes, with quotes, backslashes and
// non-printable bytes escaped.
std::string Quote(std::string_view s);

// How many names changed in store folders of this process so far (a
// version, a pin or a record written or removed, a history folder made):
// unchanged, nothing in any history moved. Writers in other processes are
// not counted.
uint64_t NameChanges();
// Counts one such change (the writers of names call it after each).
void NoteNameChange();
// How many times a store folder's names were read in this process so far
// (every Folder::Names), so that tests can tell what a step listed.
uint64_t FolderReads();

class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Folder& operator=(Folder&& o) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens a folder by path (following links, as the path is ours).
  static base::Result<Folder> OpenPath(const std::string& path);
  // True while the handle is open.
  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Closes the handle (also done by the destructor).
  void Close();

  // Opens the child folder `name`, creating it (0700) when missing and
  // create is set; refuses "%q is a symlink, not a directory", "%q is not a
  // directory" and "%q changed identity during open".
  base::Result<Folder> OpenVerifiedChild(std::string_view name, bool create) const;
  // The status of an entry without following links.
  base::Result<struct stat> Lstat(std::string_view name) const;
  // The names of the folder's entries (without "." and "..").
  base::Result<std::vector<std::string>> Names() const;
  // Reads a regular file of at most limit bytes (no limit when negative):
  // "version is not a regular file" for anything else, "version is larger
  // than %d bytes" when larger.
  base::Result<std::string> ReadRegular(std::string_view name, int64_t limit) const;
  // Reads at most n bytes from the start of a file (fewer when shorter).
  base::Result<std::string> ReadHead(std::string_view name, size_t n) const;
  // Creates a new file exclusively (mode 0600) with data, flushed (unless
  // sync is false) and closed.
  base::Status CreateExclusive(std::string_view name, std::string_view data, bool sync = true) const;
  // link(2), rename(2), unlink(2) of names inside this folder.
  base::Status Link(std::string_view from, std::string_view to) const;
  base::Status Rename(std::string_view from, std::string_view to) const;
  // Swaps the entries from and to (renameat2 with RENAME_EXCHANGE): each
  // name then holds what the other held. Fails where either is missing or
  // the system cannot swap (EINVAL, ENOSYS, ENOTSUP as they come).
  base::Status Exchange(std::string_view from, std::string_view to) const;
  base::Status Unlink(std::string_view name) const;
  // Unlinks name, counting a missing file as removed.
  base::Status UnlinkIfExists(std::string_view name) const;
  // Removes the entry name and everything under it.
  base::Status RemoveAll(std::string_view name) const;
  // Writes bytes over the regular file name at offset and flushes them, when
  // ours accepts the file's status as opened; the status after the write, or
  // nullopt when the file was not ours or a step failed (nothing written, or
  // not all of it).
  std::optional<struct stat> Overwrite(std::string_view name, int64_t offset, std::string_view bytes,
                                       const std::function<bool(const struct stat&)>& ours) const;
  // Flushes the file name (written and closed before) to stable storage.
  base::Status SyncFile(std::string_view name) const;
  // Flushes the folder to stable storage; EINVAL/ENOTSUP count as success.
  base::Status Sync() const;

 private:
  explicit Folder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Flushes the folder at path to stable storage.
base::Status SyncDir(const std::string& path);

// Fixed error texts of version files.
inline constexpr std::string_view kNotRegularFile = "version is not a regular file";
inline constexpr std::string_view kCodeNotRegular = "versions_not_regular";
inline constexpr std::string_view kCodeTooLarge = "versions_too_large";

}  // namespace fernwick::versions
