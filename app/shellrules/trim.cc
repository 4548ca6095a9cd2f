#include "app/shellrules/trim.h"

#include "app/unicode/categories.h"
#include "lib/base/utf8.h"

namespace fernwick::app::shellrules {

std::string TrimWhiteSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    base::DecodedRune r = base::DecodeRune(text.substr(start));
    if (!unicode::IsWhiteSpaceOrNewline(r.rune)) break;
    start += r.size;
  }
  size_t end = start;
  size_t pos = start;
  while (pos < text.size()) {
    base::DecodedRune r = base::DecodeRune(text.substr(pos));
    pos += r.size;
    if (!unicode::IsWhiteSpaceOrNewline(r.rune)) end = pos;
  }
  return std::string(text.substr(start, end - start));
}

}  // namespace fernwick::app::shellrules
