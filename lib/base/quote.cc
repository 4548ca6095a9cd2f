#include "lib/base/quote.h"

#include <algorithm>
#include <iterator>

#include "lib/base/utf8.h"

namespace base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string* out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; i--) out->push_back(kHex[(v >> (4 * i)) & 0xF]);
}

struct PrintableRange {
  char32_t lo, hi;  // inclusive
};

#include "lib/base/unicode_printable.inc"

}  // namespace

bool IsPrintable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  // The last range that starts at or below c.
  const PrintableRange* r = std::upper_bound(std::begin(kPrintableRanges), std::end(kPrintableRanges), c,
                                             [](char32_t v, const PrintableRange& x) { return v < x.lo; });
  return r != std::begin(kPrintableRanges) && c <= (r - 1)->hi;
}

std::string_view PrintableUnicodeVersion() { return kPrintableUnicodeVersion; }

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      i++;
      switch (b) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\a': out += "\\a"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\v': out += "\\v"; continue;
        default: break;
      }
      if (IsPrintable(b)) {
        out.push_back(static_cast<char>(b));
      } else {
        out += "\\x";
        AppendHex(&out, b, 2);
      }
      continue;
    }
    base::DecodedRune r = base::DecodeRune(text.substr(i));
    if (r.size == 1) {  // not valid UTF-8
      out += "\\x";
      AppendHex(&out, b, 2);
      i++;
      continue;
    }
    if (IsPrintable(r.rune)) {
      out.append(text.substr(i, r.size));
    } else if (r.rune < 0x10000) {
      out += "\\u";
      AppendHex(&out, r.rune, 4);
    } else {
      out += "\\U";
      AppendHex(&out, r.rune, 8);
    }
    i += r.size;
  }
  out.push_back('"');
  return out;
}

}  // namespace base
