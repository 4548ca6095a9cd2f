// A confined handle of one folder of the uploads library.
//
// Every operation names one entry directly inside the folder (no "/", not
// "." or ".."); entries are never followed through a symbolic link, so no
// name reaches outside the folder. Errors carry errno (base::kNotExist for
// a missing name, base::kExist for a taken one).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::uploads {

class LibraryDir {
 public:
  LibraryDir() = default;
  ~LibraryDir();
  LibraryDir(LibraryDir&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LibraryDir& operator=(LibraryDir&& o) noexcept;
  LibraryDir(const LibraryDir&) = delete;
  LibraryDir& operator=(const LibraryDir&) = delete;

  // Opens the folder at path.
  static base::Result<LibraryDir> Open(const std::string& path);
  // Makes the child folder (mode) when missing and opens it; "%s is not a
  // folder" when the entry is anything else, a symbolic link included.
  base::Result<LibraryDir> Child(std::string_view name, mode_t mode) const;
  // Creates name exclusively with mode, writes data, flushes it to disk
  // when sync is set and closes it; a failed write removes the name.
  base::Status CreateExclusive(std::string_view name, std::string_view data, mode_t mode, bool sync) const;
  // Reads a regular file of at most limit bytes.
  base::Result<std::string> Read(std::string_view name, size_t limit) const;
  // link(2) and unlink(2) of names in this folder.
  base::Status Link(std::string_view from, std::string_view to) const;
  base::Status Unlink(std::string_view name) const;
  // Flushes the folder's entries to disk.
  base::Status Sync() const;

 private:
  explicit LibraryDir(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A temporary name: prefix followed by 16 random lower-case hex digits.
std::string RandomName(std::string_view prefix, std::string_view suffix);

}  // namespace fernwick::uploads
