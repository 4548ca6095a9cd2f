#include "core/apps/app_files/quoted_size.h"

#include "lib/json/utf8_scan.h"

namespace fernwick::appfiles {

size_t QuotedSize(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  size_t n = 2;
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
        n += 2;
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        n += 6;
      } else {
        n += 1;
      }
      ++p;
      continue;
    }
    const size_t len = json::Utf8SeqLen(p, end);
    if (len == 0) {
      n += 6;  // \ufffd
      ++p;
    } else {
      // U+2028 and U+2029 are written as escapes.
      n += (len == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) ? 6 : len;
      p += len;
    }
  }
  return n;
}

}  // namespace fernwick::appfiles
