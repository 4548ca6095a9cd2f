// Reads the lines of a connection through a fixed buffer.
#pragma once

#include <string>

#include "core/apps/channel/conn.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

class LineReader {
 public:
  explicit LineReader(Conn& conn) : conn_(conn) {}
  // The next line without its line feed. A line that with its line feed is
  // longer than max fails with "pageapps: frame over MaxFrame" (kTooLarge);
  // the end of the stream before a line feed fails with kEOF.
  base::Result<std::string> Next(size_t max);
  // Whether a whole line is already read (Next will not wait).
  bool HasLine() const { return buf_.find('\n', start_) != std::string::npos; }

 private:
  Conn& conn_;
  std::string buf_;   // bytes read; those before start_ are taken
  size_t start_ = 0;
};

}  // namespace fernwick::pageapps
