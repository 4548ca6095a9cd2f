// Reading a helper's output a line at a time through a 64 KiB buffer, with
// a bound on how much of a line is ever held.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::helper {

// The error code of the end of input.
inline constexpr std::string_view kEOF = "eof";
inline constexpr std::string_view kRecordTooLarge = "protocol record too large";

// Where the bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes; 0 at the end of input.
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
};

// A descriptor (not owned); EINTR is retried. When abort_fd (not owned)
// becomes readable, reading fails "helper: output abandoned".
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd, int abort_fd = -1) : fd_(fd), abort_fd_(abort_fd) {}
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  int fd_, abort_fd_;
};

// Bytes in memory, handed out at most `chunk` at a time.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string data, size_t chunk = 65536) : data_(std::move(data)), chunk_(chunk) {}
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t pos_ = 0, chunk_;
};

class LineReader {
 public:
  explicit LineReader(ByteSource& src) : src_(src) {}

  // The next line without its line end ("\n", or "\r\n"). A line longer
  // than limit fails with kRecordTooLarge as soon as that is known (the
  // rest is not read). kEOF at the end of input with nothing read; a last
  // line without a line feed is still a line.
  base::Result<std::string> Record(size_t limit);

  struct RawLine {
    std::string text;
    base::Status end = base::Ok();  // what ended the line: ok, kEOF or a read failure
  };
  // The next line keeping at most limit bytes (the rest of the line is
  // read and dropped), every trailing CR and LF removed.
  RawLine Raw(size_t limit);

 private:
  // Makes bytes available; false at the end of input or on a failure
  // (kept in failure_).
  bool Fill();

  ByteSource& src_;
  std::array<char, 65536> buf_;
  size_t begin_ = 0, end_ = 0;
  base::Status failure_ = base::Ok();
};

}  // namespace fernwick::helper
