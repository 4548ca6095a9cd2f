// An app's own document as its window reads it (the "readDocument" method
// of the power "app"): the whole file as one JSON string.
#pragma once

#include <cstdint>
#include <string>

namespace fernwick::windowpowers {

// The largest document a window may read: 50 MiB.
inline constexpr uint64_t kMaxReadDocument = 52'428'800;

struct DocumentRead {
  std::string code;   // "" on success, else "io_error" or "too_large"
  std::string value;  // the document as a JSON string (invalid UTF-8 as U+FFFD)
};

// Reads the document at path: "io_error" when it cannot be examined, is no
// regular file or cannot be read (a missing document among them),
// "too_large" only when it holds more than kMaxReadDocument bytes.
DocumentRead ReadAppDocument(const std::string& path);

}  // namespace fernwick::windowpowers
