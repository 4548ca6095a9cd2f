#include "core/apps/worker/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fernwick::appworker {

base::Result<std::string> LineReader::Next() {
  std::string line;
  for (;;) {
    if (pos_ < buf_.size()) {
      const char* start = buf_.data() + pos_;
      const void* nl = std::memchr(start, '\n', buf_.size() - pos_);
      size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : buf_.size() - pos_;
      if (line.size() + take > limit_) return base::Fail("appworker: line too long", base::kTooLarge);
      line.append(start, take);
      pos_ += take;
      if (nl) {
        line.pop_back();
        return line;
      }
    }
    buf_.resize(buffer_);
    pos_ = 0;
    ssize_t n;
    do {
      n = ::read(fd_, buf_.data(), buf_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      buf_.clear();
      return base::FailErrno("appworker: read", errno);
    }
    buf_.resize(static_cast<size_t>(n));
    if (n == 0) {
      if (line.empty()) return base::Fail("appworker: end of input", base::kEOF);
      return base::Fail("appworker: unexpected end of input", base::kInvalid);
    }
  }
}

}  // namespace fernwick::appworker
