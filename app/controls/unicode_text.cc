#include "app/controls/unicode_text.h"

#include <memory>
#include <vector>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "app/unicode/utf16.h"
#include "lib/base/utf8.h"

namespace fernwick::app::controls {

using unicode::ToUTF16;
using unicode::ToUTF8;

std::string LowerCase(std::string_view text) {
  const std::u16string in = ToUTF16(text);
  if (in.empty()) return {};
  // Full lower-casing can lengthen the text (one scalar to several); a
  // second round with the length ICU asked for always suffices.
  std::u16string out(in.size() + 8, u'\0');
  for (int round = 0; round < 2; ++round) {
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                   reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), "",
                                   &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) return base::RepairUTF8(text);  // ICU without its data: the text as it was
    out.resize(static_cast<size_t>(n));
    return ToUTF8(out);
  }
  return base::RepairUTF8(text);
}

bool IsNumber(char32_t c) {
  const int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

size_t UserCharacterCount(std::string_view text) {
  const std::u16string in = ToUTF16(text);
  if (in.empty()) return 0;
  UErrorCode err = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(in.data()),
                                 static_cast<int32_t>(in.size()), &err);
  if (U_FAILURE(err) || it == nullptr) return base::RuneCount(text);
  std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> hold(it, ubrk_close);
  size_t count = 0;
  ubrk_first(it);
  while (ubrk_next(it) != UBRK_DONE) ++count;
  return count;
}

}  // namespace fernwick::app::controls
