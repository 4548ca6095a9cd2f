// A file in memory holding fixed bytes, for answers that send a body
// straight from the kernel's pages (sendfile) instead of copying it in from
// the program on every request.
//
// The file is sealed once written: no write, growth or shrinking is possible
// any more, through any descriptor, so its bytes are those it was made with
// for as long as it is open.
#pragma once

#include <cstdint>
#include <string_view>

#include "lib/base/error.h"

namespace base {

class MemoryFile {
 public:
  // A sealed file of bytes; name shows in /proc (for the reader's sake only).
  static Result<MemoryFile> Make(std::string_view name, std::string_view bytes);

  MemoryFile(MemoryFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  MemoryFile& operator=(MemoryFile&& o) noexcept;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  // The descriptor (the file's own; readers use pread or sendfile on it).
  int fd() const { return fd_; }
  int64_t size() const { return size_; }

 private:
  MemoryFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  int fd_;
  int64_t size_;
};

}  // namespace base
