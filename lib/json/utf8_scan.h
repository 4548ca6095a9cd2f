// UTF-8 sequence check shared by the reader and the writers.
//
// Valid UTF-8 is the shortest encoding of a code point up to U+10FFFF that is
// not a surrogate. A byte that does not start such a sequence is invalid on
// its own, so callers replace invalid input one byte at a time (as Go does).
#pragma once

#include <cstddef>

namespace json {

// Length (2 to 4) of the valid UTF-8 sequence at p, whose lead byte is 0x80
// or above, or 0 when the bytes at p do not form one.
inline size_t Utf8SeqLen(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  size_t avail = static_cast<size_t>(end - p);
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return avail >= 2 && cont(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace json
