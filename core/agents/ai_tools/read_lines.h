// A line range of a text, read through a 64 KiB buffer: lines are numbered
// from 1; a line longer than the buffer arrives in pieces of the buffer's
// size. At most 4 MiB of line bytes are collected; the piece that would pass
// that is left out and the result is marked cut short.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "lib/base/error.h"

namespace fernwick::aitools {

inline constexpr size_t kLineBuffer = 65536;
inline constexpr size_t kMaxLineBytes = 4194304;

// Reads into buf up to n bytes; 0 at the end of the input.
using ReadFn = std::function<base::Result<size_t>(char* buf, size_t n)>;

struct Lines {
  std::string bytes;
  int64_t last = 0;  // the number of the last line returned (first - 1 when none)
  bool truncated = false;
};

// The lines first..last (last < first: to the end). A read error is
// answered as it came.
base::Result<Lines> ReadLines(const ReadFn& read, int64_t first, int64_t last);

}  // namespace fernwick::aitools
