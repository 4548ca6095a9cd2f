// UTF-8 checks, decoding and repair with the semantics of Go's utf8 package.
//
// A valid sequence is the shortest form of a code point up to U+10FFFF that
// is not a surrogate (U+D800-U+DFFF). Decoding an invalid or truncated
// sequence yields U+FFFD with width 1, so that repair turns each bad byte
// into one U+FFFD (as Go's []rune(s) and encoding/json do).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  size_t size;  // bytes used: 0 only for empty input, 1 for an invalid byte
};
// The first rune of s: (kRuneError, 0) when s is empty, (kRuneError, 1) when
// the first sequence is invalid.
DecodedRune DecodeRune(std::string_view s);
// The UTF-8 form of r; an invalid rune (surrogate, > kMaxRune) encodes U+FFFD.
std::string EncodeRune(char32_t r);
// Appends the UTF-8 form of r to out.
void AppendRune(std::string& out, char32_t r);
// True when r can be encoded (not a surrogate, <= kMaxRune).
bool ValidRune(char32_t r);

// True when s is entirely valid UTF-8.
bool ValidUTF8(std::string_view s);
// ValidUTF8(s), a large s's parts checked side by side (scan_parts.h).
bool ValidUTF8InParts(std::string_view s);
// s with each invalid byte replaced by U+FFFD.
std::string RepairUTF8(std::string_view s);
// The number of runes in s (each invalid byte counts as one).
size_t RuneCount(std::string_view s);
// The number of UTF-16 code units of s (invalid bytes count as one U+FFFD).
size_t UTF16Length(std::string_view s);
// The longest prefix of s of at most max_bytes that does not cut a valid
// sequence in two.
std::string_view TruncateUTF8(std::string_view s, size_t max_bytes);

}  // namespace base
