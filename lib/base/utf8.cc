#include "lib/base/utf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/base/scan_parts.h"

namespace base {
namespace {

inline bool Cont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  const DecodedRune bad{kRuneError, 1};
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3;
    if (c0 == 0xE0) lo = 0xA0;       // no overlong forms
    if (c0 == 0xED) hi = 0x9F;       // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4;
    if (c0 == 0xF0) lo = 0x90;       // no overlong forms
    if (c0 == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
  } else {
    return bad;
  }
  if (s.size() < n) return bad;
  if (b(1) < lo || b(1) > hi) return bad;
  for (size_t i = 2; i < n; ++i)
    if (!Cont(b(i))) return bad;
  char32_t r = c0 & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < n; ++i) r = (r << 6) | (b(i) & 0x3F);
  return {r, n};
}

bool ValidRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string EncodeRune(char32_t r) {
  std::string out;
  AppendRune(out, r);
  return out;
}

bool ValidUTF8(std::string_view s) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const char* p = s.data();
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII, four words at a time (a page is mostly ASCII), then
    // one word at a time up to the byte that is not.
    while (i + 32 <= s.size()) {
      uint64_t w[4];
      std::memcpy(w, p + i, 32);
      if ((w[0] | w[1] | w[2] | w[3]) & kHigh) break;
      i += 32;
    }
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & kHigh) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto d = DecodeRune(s.substr(i));
    if (d.size == 1) return false;
    i += d.size;
  }
  return true;
}

bool ValidUTF8InParts(std::string_view s) {
  // Parts meet before a byte that begins a sequence (not 10xxxxxx), so each
  // sequence lies in one part; where none is found within a sequence's
  // length, four bytes in a row continue one and s is not valid anyway.
  ScanSplit split;
  split.back = 3;
  split.may_begin = [](std::string_view text, size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
  };
  std::array<bool, kScanParts> valid{};
  const size_t parts =
      ScanInParts(s, split, [&valid](size_t i, std::string_view bytes) { valid[i] = ValidUTF8(bytes); });
  return std::all_of(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(parts), [](bool v) { return v; });
}

std::string RepairUTF8(std::string_view s) {
  if (ValidUTF8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    auto d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.size == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += DecodeRune(s.substr(i)).size;
  return n;
}

size_t UTF16Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    auto d = DecodeRune(s.substr(i));
    n += d.rune >= 0x10000 ? 2 : 1;
    i += d.size;
  }
  return n;
}

std::string_view TruncateUTF8(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // Look back (at most 3 bytes) for the start of the sequence that holds the
  // first byte we drop; keep it only if it ends before the cut.
  for (size_t back = 0; back < 4 && back <= max_bytes; ++back) {
    size_t p = max_bytes - back;
    if (Cont(static_cast<unsigned char>(s[p]))) continue;
    auto d = DecodeRune(s.substr(p));
    if (p + d.size > max_bytes) return s.substr(0, p);
    break;
  }
  return s.substr(0, max_bytes);
}

}  // namespace base
