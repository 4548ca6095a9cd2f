#include "app/unicode/utf16.h"

#include "lib/base/utf8.h"

namespace fernwick::app::unicode {

std::u16string ToUTF16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    base::DecodedRune r = base::DecodeRune(text);
    text.remove_prefix(r.size);
    if (r.rune < 0x10000) {
      out.push_back(static_cast<char16_t>(r.rune));
    } else {
      const char32_t v = r.rune - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string ToUTF8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    base::AppendRune(out, c);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

}  // namespace fernwick::app::unicode
