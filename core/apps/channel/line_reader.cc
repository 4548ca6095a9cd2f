#include "core/apps/channel/line_reader.h"

#include <algorithm>

namespace fernwick::pageapps {

base::Result<std::string> LineReader::Next(size_t max) {
  constexpr size_t kChunk = 4096;
  size_t scanned = start_;
  for (;;) {
    size_t nl = buf_.find('\n', scanned);
    if (nl != std::string::npos) {
      if (nl + 1 - start_ > max) return std::unexpected(base::Error("pageapps: frame over MaxFrame", base::kTooLarge));
      std::string line = buf_.substr(start_, nl - start_);
      start_ = nl + 1;
      if (start_ == buf_.size()) {
        buf_.clear();
        start_ = 0;
      }
      return line;
    }
    // Keep only the line being gathered before reading more.
    if (start_ > 0) {
      buf_.erase(0, start_);
      start_ = 0;
    }
    scanned = buf_.size();
    if (buf_.size() >= max) return std::unexpected(base::Error("pageapps: frame over MaxFrame", base::kTooLarge));
    size_t old = buf_.size();
    size_t want = std::min(std::max(kChunk, old), max - old);
    buf_.resize(old + want);
    auto got = conn_.Read(buf_.data() + old, want);
    if (!got) {
      buf_.resize(old);
      return std::unexpected(got.error());
    }
    buf_.resize(old + *got);
    if (*got == 0) return std::unexpected(base::Error("pageapps: connection ended", base::kEOF));
  }
}

}  // namespace fernwick::pageapps
