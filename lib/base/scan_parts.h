// One scan of a large text split into parts that are scanned side by side.
//
// Meant for the whole-text checks on a request's path (is it UTF-8, which
// marks does it hold, does a file hold exactly it) whose answer is made of
// the parts' answers: a text of many megabytes is read by several threads
// at once instead of one after the other. A text shorter than two parts is scanned whole on the
// caller's thread, so small texts pay nothing for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace base {

// The least bytes of a part unless told otherwise, and the most parts of
// one text.
inline constexpr size_t kScanPartBytes = size_t{2} << 20;
inline constexpr size_t kScanParts = 4;

struct ScanSplit {
  // The least bytes of a part.
  size_t min_part = kScanPartBytes;
  // Bytes a part reaches on into the next one: whatever is at most
  // overlap + 1 bytes long lies wholly inside some part.
  size_t overlap = 0;
  // Where two parts meet is moved back by at most back bytes to a place
  // where may_begin(text, at) holds (left where it was when none is found
  // that near).
  size_t back = 0;
  bool (*may_begin)(std::string_view text, size_t at) = nullptr;
};

// Splits text into parts of at least split.min_part bytes, at most
// kScanParts (one part, the whole text, when it is shorter than two), and calls
// scan(i, bytes) for part i: part 0 on the caller's thread, the others side
// by side on base::Beside's threads. Returns the number of parts once every
// call has returned.
size_t ScanInParts(std::string_view text, const ScanSplit& split,
                   const std::function<void(size_t part, std::string_view bytes)>& scan);

}  // namespace base
