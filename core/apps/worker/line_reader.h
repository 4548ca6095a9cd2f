// Lines of a descriptor, read through a buffer (64 KiB unless told), each at
// most a limit.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::appworker {

class LineReader {
 public:
  // limit counts the line end.
  LineReader(int fd, size_t limit, size_t buffer = 64 * 1024) : fd_(fd), limit_(limit), buffer_(buffer) {}
  // The next line without its line end; kEOF at a clean end of input, an
  // error for a line over the limit, input ending inside a line, or a
  // failed read.
  base::Result<std::string> Next();

 private:
  int fd_;
  size_t limit_;
  size_t buffer_;
  std::string buf_;
  size_t pos_ = 0;
};

}  // namespace fernwick::appworker
