#include "lib/base/quote.h"

#include <fmt/format.h>

#include "lib/base/utf8.h"

namespace base {

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.size <= 1) {
      out += fmt::format("\\x{:02x}", c);
      ++i;
    } else if (d.rune <= 0x9F) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(d.rune));
      i += d.size;
    } else {
      out.append(s.substr(i, d.size));
      i += d.size;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace base
