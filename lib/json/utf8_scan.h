// UTF-8 sequence check shared by the reader, the scanner and the writers,
// and the word-at-a-time test for bytes a string scan must stop at.
//
// Valid UTF-8 is the shortest encoding of a code point up to U+10FFFF that is
// not a surrogate. A byte that does not start such a sequence is invalid on
// its own, so callers replace invalid input one byte at a time (as Go does).
#pragma once

#include <cstddef>
#include <cstdint>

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

// The bytes of a little-endian word that a string scan must stop at ('"',
// '\\', below 0x20, 0x80 and above) have their high bit set in the mask,
// and the lowest set bit is the first such byte. (A higher byte may show up
// falsely after a true one; the first never does.)
inline uint64_t SpecialMask(uint64_t v) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t high = 0x8080808080808080ULL;
  uint64_t q = v ^ (ones * '"');
  uint64_t b = v ^ (ones * '\\');
  uint64_t has_q = (q - ones) & ~q;
  uint64_t has_b = (b - ones) & ~b;
  uint64_t has_ctl = (v - ones * 0x20) & ~v;
  return ((has_q | has_b | has_ctl) & high) | (v & high);
}

// True when any of the 8 bytes is '"', '\\', below 0x20 or 0x80 and above.
inline bool SpecialInWord(uint64_t v) { return SpecialMask(v) != 0; }

}  // namespace json
