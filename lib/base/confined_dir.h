// A folder opened so that every access through it stays beneath it.
//
// Paths handed to a ConfinedDir are relative to its folder. Each is resolved
// by the kernel (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS): a path
// that would leave the folder, or that passes through a symbolic link on the
// way (even one pointing back inside), fails with EXDEV or ELOOP, and a file
// put there by someone else between a look and an open cannot redirect it.
// The last element is looked at or removed without following it. "." names
// the folder itself. Errors carry the errno's shared code (kNotExist,
// kPermission, ...).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "lib/base/error.h"

namespace base {

class ConfinedDir {
 public:
  // Opens the folder at the absolute path (links on the way to it followed).
  static Result<ConfinedDir> Open(const std::string& path);
  // Opens the folder at the absolute path only when no link lies on the way
  // to it: a real path judged earlier opens as that very place, or fails
  // (ELOOP) when a folder on it has been swapped for a link since.
  static Result<ConfinedDir> OpenWithoutLinks(const std::string& path);

  ConfinedDir() = default;
  ConfinedDir(ConfinedDir&& o) noexcept;
  ConfinedDir& operator=(ConfinedDir&& o) noexcept;
  ~ConfinedDir();

  // What rel is, without following a final link.
  Result<struct stat> Lstat(const std::string& rel) const;
  // Opens rel with flags (O_CLOEXEC and O_NOFOLLOW added; mode for O_CREAT);
  // the caller closes the descriptor.
  Result<int> OpenFile(const std::string& rel, int flags, mode_t mode = 0) const;
  // Opens the regular file rel to read, never waiting for a pipe's writer
  // nor taking a terminal, and fills st from the open descriptor; anything
  // else that rel names fails with kInvalid. The caller closes the
  // descriptor.
  Result<int> OpenRegular(const std::string& rel, struct stat& st) const;
  // Creates the folder rel (its parent must exist).
  Status Mkdir(const std::string& rel, mode_t mode) const;
  // Renames from over to, both beneath this folder.
  Status Rename(const std::string& from, const std::string& to) const;
  // Removes the file rel.
  Status Unlink(const std::string& rel) const;
  // Removes rel with everything in it (links removed, never followed); a
  // rel that is not there is no error.
  Status RemoveTree(const std::string& rel) const;
  // The names in the folder rel, in the order the file system gives them,
  // without "." and "..". Each comes with what lstat tells of it; an entry
  // gone before it was looked at is left out.
  struct Entry {
    std::string name;
    struct stat st;
  };
  Result<std::vector<Entry>> List(const std::string& rel) const;

 private:
  int fd_ = -1;
};

// Reads at most limit bytes from fd (to its end or the limit).
Result<std::string> ReadUpTo(int fd, size_t limit);
// Writes all of data to fd.
Status WriteAllTo(int fd, std::string_view data);
// Closes fd (ignoring errors).
void CloseDescriptor(int fd);

}  // namespace base
