#include "app/unicode/sanitize.h"

#include "app/unicode/categories.h"
#include "lib/base/utf8.h"

namespace fernwick::app::unicode {
namespace {

bool IsLineBreak(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The invisible and direction-changing format characters that are dropped;
// the rest of category Cf stays.
bool IsDroppedFormat(char32_t c) {
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c == 0x2060 ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::string Sanitize(std::string_view text, bool trimEnds, bool expandTabs) {
  std::u32string out;
  out.reserve(text.size());
  bool skipLineFeed = false;  // the U+000A of a U+000D U+000A pair
  while (!text.empty()) {
    const base::DecodedRune r = base::DecodeRune(text);
    text.remove_prefix(r.size);
    const char32_t c = r.rune;
    const bool skip = skipLineFeed && c == 0x0A;
    skipLineFeed = false;
    if (skip) continue;
    if (c == 0x09) {
      out.append(expandTabs ? 4 : 1, U' ');
    } else if (IsLineBreak(c)) {
      out.push_back(U' ');
      skipLineFeed = c == 0x0D;
    } else if (IsControl(c) || IsDroppedFormat(c)) {
      continue;
    } else {
      out.push_back(c);
    }
  }
  size_t begin = 0, end = out.size();
  if (trimEnds) {
    while (begin < end && IsWhiteSpaceOrNewline(out[begin])) ++begin;
    while (end > begin && IsWhiteSpaceOrNewline(out[end - 1])) --end;
  }
  std::string encoded;
  encoded.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) base::AppendRune(encoded, out[i]);
  return encoded;
}

}  // namespace fernwick::app::unicode
