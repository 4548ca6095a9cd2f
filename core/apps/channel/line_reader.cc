#include "core/apps/channel/line_reader.h"

namespace fernwick::pageapps {

base::Result<std::string> LineReader::Next(size_t max) {
  constexpr size_t kChunk = 4096;
  size_t scanned = 0;
  for (;;) {
    size_t nl = buf_.find('\n', scanned);
    if (nl != std::string::npos) {
      if (nl + 1 > max) return std::unexpected(base::Error("pageapps: frame over MaxFrame", base::kTooLarge));
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    scanned = buf_.size();
    if (buf_.size() >= max) return std::unexpected(base::Error("pageapps: frame over MaxFrame", base::kTooLarge));
    size_t old = buf_.size();
    size_t want = std::min(kChunk, max - old);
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
