#include "core/apps/channel/line_buffer.h"

#include <cerrno>
#include <cstring>

#include <algorithm>

namespace fernwick::pageapps {

namespace {
constexpr size_t kChunk = 64 * 1024;
// A buffer grown for a large frame is let go once it is empty again.
constexpr size_t kKept = 1 << 20;

base::Error OverMax() { return base::Error("pageapps: frame over MaxFrame", base::kTooLarge); }
}  // namespace

LineBuffer::Got LineBuffer::Fill(Conn& conn, size_t max) {
  if (start_ > 0) {
    // Keep only the line being gathered.
    std::memmove(buf_.data(), buf_.data() + start_, len_ - start_);
    len_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  if (len_ >= max) return Got::kBytes;  // Next reports the overlong line
  size_t want = std::min(std::max(kChunk, len_), max - len_);
  if (buf_.size() < len_ + want) buf_.resize(len_ + want);
  ssize_t got = conn.Read(buf_.data() + len_, want);
  if (got > 0) {
    len_ += static_cast<size_t>(got);
    return Got::kBytes;
  }
  if (got == 0) return Got::kEnd;
  return errno == EAGAIN || errno == EWOULDBLOCK ? Got::kNothing : Got::kFailed;
}

base::Result<std::optional<std::string_view>> LineBuffer::Next(size_t max) {
  const char* at = static_cast<const char*>(std::memchr(buf_.data() + scanned_, '\n', len_ - scanned_));
  if (at == nullptr) {
    scanned_ = len_;
    if (len_ - start_ >= max) return std::unexpected(OverMax());
    if (start_ == len_) {
      start_ = len_ = scanned_ = 0;
      if (buf_.size() > kKept) std::string().swap(buf_);
    }
    return std::nullopt;
  }
  size_t nl = static_cast<size_t>(at - buf_.data());
  if (nl + 1 - start_ > max) return std::unexpected(OverMax());
  std::string_view line(buf_.data() + start_, nl - start_);
  start_ = scanned_ = nl + 1;
  return line;
}

}  // namespace fernwick::pageapps
