// A confined handle of one folder of the uploads library, and of one file
// being written in it.
//
// Every operation names one entry directly inside the folder (no "/", not
// "." or ".."); entries are never followed through a symbolic link, so no
// name reaches outside the folder. Errors carry errno (base::kNotExist for
// a missing name, base::kExist for a taken one).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::uploads {

// A file of the library open for writing; closed when it goes away.
class LibraryFile {
 public:
  LibraryFile() = default;
  ~LibraryFile();
  LibraryFile(LibraryFile&& o) noexcept : fd_(o.fd_), name_(std::move(o.name_)), written_(o.written_) { o.fd_ = -1; }
  LibraryFile& operator=(LibraryFile&& o) noexcept;
  LibraryFile(const LibraryFile&) = delete;
  LibraryFile& operator=(const LibraryFile&) = delete;

  // Appends data.
  base::Status Write(std::string_view data);
  // Asks the system to start writing the bytes from offset on to disk
  // without waiting for them, so that a later Sync waits less. Best effort.
  void StartWriteback(int64_t offset);
  // Flushes the file to disk.
  base::Status Sync();
  // Closes the file (its close error, if any).
  base::Status Close();
  // Bytes written so far.
  int64_t written() const { return written_; }

 private:
  friend class LibraryDir;
  LibraryFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  int fd_ = -1;
  std::string name_;
  int64_t written_ = 0;
};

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
  // Creates name exclusively with exactly mode (whatever the umask), open
  // for writing.
  base::Result<LibraryFile> Create(std::string_view name, mode_t mode) const;
  // Creates name exclusively with mode, writes data, flushes it to disk
  // when sync is set and closes it; a failed write removes the name.
  base::Status CreateExclusive(std::string_view name, std::string_view data, mode_t mode, bool sync) const;
  // Creates `to` exclusively with mode holding the bytes of the regular
  // file `from` (not flushed); a failed copy removes `to`.
  base::Status CopyExclusive(std::string_view from, std::string_view to, mode_t mode) const;
  // Reads a regular file of at most limit bytes.
  base::Result<std::string> Read(std::string_view name, size_t limit) const;
  // Whether a and b are regular files with the same bytes (false when
  // either cannot be read).
  bool SameContent(std::string_view a, std::string_view b) const;
  // link(2) and unlink(2) of names in this folder.
  base::Status Link(std::string_view from, std::string_view to) const;
  base::Status Unlink(std::string_view name) const;
  // Flushes the folder's entries to disk.
  base::Status Sync() const;
  // Removes the regular files whose names start with prefix and end with
  // suffix and that were last changed more than `age` ago; answers how
  // many were removed.
  int RemoveStale(std::string_view prefix, std::string_view suffix, std::chrono::seconds age) const;

 private:
  explicit LibraryDir(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A temporary name: prefix followed by 16 random lower-case hex digits.
std::string RandomName(std::string_view prefix, std::string_view suffix);

}  // namespace fernwick::uploads
