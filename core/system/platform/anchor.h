// File anchors and the current path of an open descriptor.
//
// An Anchor holds one regular file open read-only together with the status
// read through that handle, so the file's inode stays in use and a file
// replaced at the same path is told apart from the one anchored.
#pragma once

#include <sys/stat.h>

#include <string>

#include "lib/base/error.h"

namespace fernwick::platform {

// The current absolute path of the open file fd as the kernel knows it
// (/proc/self/fd); a file that was deleted gives a kNotExist error.
base::Result<std::string> RealPath(int fd);
// The current path of whatever path names (file or folder), read through a
// handle opened read-only for the moment (so the kernel's spelling of it).
base::Result<std::string> RealPathOf(const std::string& path);

class Anchor {
 public:
  // Opens path read-only and pins it; "anchor <path>: not a regular file"
  // for folders, devices, sockets and FIFOs; open and stat errors as they come.
  static base::Result<Anchor> New(const std::string& path);

  Anchor() = default;
  ~Anchor() { Close(); }
  Anchor(Anchor&& o) noexcept : fd_(o.fd_), st_(o.st_) { o.fd_ = -1; }
  Anchor& operator=(Anchor&& o) noexcept;
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;

  // True when both anchors are open and pin the same file (device and inode).
  bool Same(const Anchor& other) const;
  // Closes the handle; again, or on an empty anchor, does nothing.
  void Close();

  // The open handle (-1 after Close).
  int fd() const { return fd_; }
  // The status read when the anchor was made.
  const struct stat& info() const { return st_; }

 private:
  int fd_ = -1;
  struct stat st_ {};
};

}  // namespace fernwick::platform
