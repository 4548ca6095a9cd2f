// The lines a service's runtime writes, read through a 64 KiB buffer, each
// at most a limit long with its line feed counted. A last line without line
// feed at the end of the stream is still a line.
//
// Reading and taking lines are apart, so whoever reads the stream can poll
// it first and hand on every whole line one read brought in.
//
// Bytes 0xFF are dropped wherever they come: UTF-8 text never holds one, and
// the core writes one into the stream to wake a reader blocked in its read
// (read_turn.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::svcrun {

// The byte that wakes a reader of the stream; never part of a line.
inline constexpr char kWakeByte = '\xff';

class LineReader {
 public:
  LineReader(int fd, size_t limit) : fd_(fd), limit_(limit) {}
  // The next line without its line feed, reading as needed (waiting for the
  // stream when it does not block); base::kEOF at the end of the stream;
  // code kTooLarge ("svcrun: reply over the size limit") as soon as a line
  // is known to pass the limit; a failed read as its errno.
  base::Result<std::string> Next();

  // The next whole line already read, without reading (valid until the next
  // Fill), or the stream's end as Next tells it; nothing when more must be
  // read first. The end, once met, is told again at every call.
  std::optional<base::Result<std::string_view>> Take();
  // Whether Take has something to tell without a read.
  bool Ready() const { return !need_read_; }
  // One read of what the stream holds (on a stream that does not block,
  // nothing when it holds nothing); its end or failure is told by Take.
  // A read that brought only wake bytes counts as a read.
  void Fill();

 private:
  int fd_;
  size_t limit_;
  std::string buf_;
  size_t pos_ = 0;   // start of the line being gathered
  size_t scan_ = 0;  // bytes from pos_ already known to hold no line feed
  bool eof_ = false;
  bool need_read_ = true;  // Take found no whole line and nothing was read since
  std::optional<base::Error> err_;
};

}  // namespace fernwick::svcrun
