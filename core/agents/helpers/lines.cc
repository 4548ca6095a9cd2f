#include "core/agents/helpers/lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace fernwick::helper {

base::Result<size_t> FdSource::Read(char* buf, size_t n) {
  for (;;) {
    if (abort_fd_ >= 0) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {abort_fd_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return base::FailErrno("helper: wait for output", errno);
      }
      if (p[1].revents & POLLIN) return base::Fail("helper: output abandoned");
    }
    ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return base::FailErrno("helper: read output", errno);
  }
}

base::Result<size_t> StringSource::Read(char* buf, size_t n) {
  size_t take = std::min({n, chunk_, data_.size() - pos_});
  std::memcpy(buf, data_.data() + pos_, take);
  pos_ += take;
  return take;
}

bool LineReader::Fill() {
  if (begin_ < end_) return true;
  if (!failure_) return false;
  auto n = src_.Read(buf_.data(), buf_.size());
  if (!n) {
    failure_ = base::Fail(n.error());
    return false;
  }
  if (*n == 0) {
    failure_ = base::Fail("helper: end of output", kEOF);
    return false;
  }
  begin_ = 0;
  end_ = *n;
  return true;
}

base::Result<std::string> LineReader::Record(size_t limit) {
  std::string line;
  bool any = false;
  for (;;) {
    if (!Fill()) {
      if (failure_.error().code() == kEOF && any) break;
      return base::Fail(failure_.error());
    }
    any = true;
    const char* start = buf_.data() + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : end_ - begin_;
    line.append(start, take);
    begin_ += take;
    if (nl) {
      ++begin_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
    // One byte past the limit may still be the CR of a CRLF.
    if (line.size() > limit + 1) return base::Fail(std::string(kRecordTooLarge), kRecordTooLarge);
  }
  if (line.size() > limit) return base::Fail(std::string(kRecordTooLarge), kRecordTooLarge);
  return line;
}

LineReader::RawLine LineReader::Raw(size_t limit) {
  RawLine out;
  for (;;) {
    if (!Fill()) {
      out.end = failure_;
      break;
    }
    const char* start = buf_.data() + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : end_ - begin_;
    if (out.text.size() < limit) out.text.append(start, std::min(take, limit - out.text.size()));
    begin_ += take;
    if (nl) break;
  }
  while (!out.text.empty() && (out.text.back() == '\n' || out.text.back() == '\r')) out.text.pop_back();
  return out;
}

}  // namespace fernwick::helper
