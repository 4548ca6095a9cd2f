// The lines a service's runtime writes, read through a 64 KiB buffer, each
// at most a limit long with its line feed counted. A last line without line
// feed at the end of the stream is still a line.
#pragma once

#include <cstddef>
#include <string>

#include "lib/base/error.h"

namespace fernwick::svcrun {

class LineReader {
 public:
  LineReader(int fd, size_t limit) : fd_(fd), limit_(limit) {}
  // The next line without its line feed; base::kEOF at the end of the
  // stream; code kTooLarge ("svcrun: reply over the size limit") as soon as
  // a line is known to pass the limit; a failed read as its errno.
  base::Result<std::string> Next();

 private:
  int fd_;
  size_t limit_;
  std::string buf_;
  size_t pos_ = 0;   // start of the line being gathered
  size_t scan_ = 0;  // bytes from pos_ already known to hold no line feed
  bool eof_ = false;
};

}  // namespace fernwick::svcrun
