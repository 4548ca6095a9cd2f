// Confined folder handles of read roots.
//
// A RootDir holds an open descriptor of one folder. Files are opened through
// it by a path relative to the folder with openat2(RESOLVE_BENEATH |
// RESOLVE_NO_MAGICLINKS), so no "..", absolute path or symbolic link can
// lead outside the folder, even when the folder's contents change after it
// was opened; a link that stays inside the folder is followed. Opens never
// block on a named pipe (O_NONBLOCK while opening). A name that would leave
// the folder fails with code base::kOutside (errno EXDEV).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::server::session {

// One file opened for reading through a RootDir; closed on destruction.
class OpenedFile {
 public:
  OpenedFile() = default;
  explicit OpenedFile(int fd) : fd_(fd) {}
  ~OpenedFile();
  OpenedFile(OpenedFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  OpenedFile& operator=(OpenedFile&& o) noexcept;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // The descriptor (-1 when closed).
  int fd() const { return fd_; }
  // fstat of the open file.
  base::Result<struct stat> Stat() const;
  // Reads from the current offset to the end; kTooLarge past limit bytes.
  base::Result<std::string> ReadAll(size_t limit) const;
  // Whether the bytes from the current offset to the end are exactly
  // expect, read and compared a piece at a time (nothing the size of the
  // file is made). Leaves the offset where the comparison stopped.
  base::Result<bool> Holds(std::string_view expect) const;
  // Moves the offset back to the start.
  base::Status Rewind() const;
  // The kernel's current path of the file (" (deleted)" when it is gone).
  base::Result<std::string> RealPath() const;

 private:
  int fd_ = -1;
};

class RootDir {
 public:
  RootDir() = default;
  ~RootDir();
  RootDir(RootDir&& o) noexcept : fd_(o.fd_), dev_(o.dev_), ino_(o.ino_) { o.fd_ = -1; }
  RootDir& operator=(RootDir&& o) noexcept;
  RootDir(const RootDir&) = delete;
  RootDir& operator=(const RootDir&) = delete;

  // Opens the folder at path (which must be a folder).
  static base::Result<RootDir> Open(const std::string& path);
  // True while the handle is open.
  bool valid() const { return fd_ >= 0; }
  // Closes the handle (also done by the destructor).
  void Close();
  // The status of the folder itself, through the handle.
  base::Result<struct stat> Stat() const;
  // Whether st is the status of the folder the handle holds (its device and
  // inode, taken when it was opened).
  bool SameFolder(const struct stat& st) const { return fd_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_; }
  // Opens rel (relative, may hold "/") read-only beneath the folder.
  base::Result<OpenedFile> OpenFile(std::string_view rel) const;
  // Opens rel as OpenFile does, but only when no symbolic link is on its
  // way (ELOOP otherwise); the descriptor keeps O_NONBLOCK, which a regular
  // file's reads ignore.
  base::Result<OpenedFile> OpenFileNoLinks(std::string_view rel) const;

 private:
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace fernwick::server::session
