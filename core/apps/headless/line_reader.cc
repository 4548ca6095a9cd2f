#include "core/apps/headless/line_reader.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace fernwick::svcrun {

namespace {
constexpr size_t kChunk = 64 * 1024;
}

base::Result<std::string> LineReader::Next() {
  for (;;) {
    const char* start = buf_.data() + pos_;
    const size_t have = buf_.size() - pos_;
    if (const void* nl = std::memchr(start + scan_, '\n', have - scan_)) {
      const size_t len = static_cast<const char*>(nl) - start;
      if (len + 1 > limit_) return base::Fail("svcrun: reply over the size limit", base::kTooLarge);
      std::string line(start, len);
      pos_ += len + 1;
      scan_ = 0;
      return line;
    }
    scan_ = have;
    if (have >= limit_) return base::Fail("svcrun: reply over the size limit", base::kTooLarge);
    if (eof_) {
      if (have == 0) return base::Fail("svcrun: end of output", base::kEOF);
      std::string line(start, have);
      pos_ = buf_.size();
      scan_ = 0;
      return line;
    }
    if (pos_ > 0 && pos_ >= buf_.size() / 2) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    const size_t old = buf_.size();
    buf_.resize(old + kChunk);
    ssize_t n;
    do {
      n = read(fd_, buf_.data() + old, kChunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      int err = errno;
      buf_.resize(old);
      return base::FailErrno("svcrun: read the service's output", err);
    }
    buf_.resize(old + static_cast<size_t>(n));
    if (n == 0) eof_ = true;
  }
}

}  // namespace fernwick::svcrun
