#include "lib/base/quote.h"

#include "lib/base/utf8.h"

namespace base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string* out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; i--) out->push_back(kHex[(v >> (4 * i)) & 0xF]);
}

struct Range {
  char32_t lo, hi;
};

// Characters above ASCII that do not print: C1 controls, spaces other than
// U+0020, separators, format characters, private use and noncharacters.
constexpr Range kNotPrintable[] = {
    {0x80, 0xA0},     {0xAD, 0xAD},     {0x600, 0x605},   {0x61C, 0x61C},   {0x6DD, 0x6DD},
    {0x70F, 0x70F},   {0x890, 0x891},   {0x8E2, 0x8E2},   {0x1680, 0x1680}, {0x180E, 0x180E},
    {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F}, {0x3000, 0x3000},
    {0xD800, 0xF8FF}, {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

}  // namespace

bool IsPrintable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if ((c & 0xFFFE) == 0xFFFE) return false;
  for (const Range& r : kNotPrintable) {
    if (c >= r.lo && c <= r.hi) return false;
  }
  return true;
}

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
