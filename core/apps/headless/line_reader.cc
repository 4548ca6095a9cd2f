#include "core/apps/headless/line_reader.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace fernwick::svcrun {

namespace {
constexpr size_t kChunk = 64 * 1024;
}

std::optional<base::Result<std::string_view>> LineReader::Take() {
  const char* start = buf_.data() + pos_;
  const size_t have = buf_.size() - pos_;
  if (const void* nl = std::memchr(start + scan_, '\n', have - scan_)) {
    const size_t len = static_cast<const char*>(nl) - start;
    if (len + 1 > limit_) return base::Fail("svcrun: reply over the size limit", base::kTooLarge);
    pos_ += len + 1;
    scan_ = 0;
    return std::string_view(start, len);
  }
  scan_ = have;
  if (have >= limit_) return base::Fail("svcrun: reply over the size limit", base::kTooLarge);
  if (err_) return std::unexpected(*err_);
  if (eof_) {
    if (have == 0) return base::Fail("svcrun: end of output", base::kEOF);
    pos_ = buf_.size();
    scan_ = 0;
    return std::string_view(start, have);
  }
  need_read_ = true;
  return std::nullopt;
}

void LineReader::Fill() {
  if (eof_ || err_) return;
  if (pos_ > 0 && pos_ >= buf_.size() / 2) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  const size_t old = buf_.size();
  ssize_t n;
  int err = 0;
  // Read straight into the string's room: a resize would first zero the
  // whole chunk, which costs more than reading a small line.
  buf_.resize_and_overwrite(old + kChunk, [&](char* p, size_t) {
    do {
      n = read(fd_, p + old, kChunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) err = errno;
    size_t end = old + static_cast<size_t>(n > 0 ? n : 0);
    // Drop wake bytes in place (there are none in nearly every read).
    if (char* w = static_cast<char*>(std::memchr(p + old, kWakeByte, end - old))) {
      char* out = w;
      for (const char* in = w + 1; in < p + end; ++in) {
        if (*in != kWakeByte) *out++ = *in;
      }
      end = static_cast<size_t>(out - p);
    }
    return end;
  });
  if (n < 0) {
    if (err == EAGAIN || err == EWOULDBLOCK) return;
    err_ = base::Error::FromErrno("svcrun: read the service's output", err);
  } else if (n == 0) {
    eof_ = true;
  }
  need_read_ = false;
}

base::Result<std::string> LineReader::Next() {
  for (;;) {
    if (auto got = Take()) {
      if (!*got) return std::unexpected(got->error());
      return std::string(**got);
    }
    struct pollfd p = {fd_, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    Fill();
  }
}

}  // namespace fernwick::svcrun
