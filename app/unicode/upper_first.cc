#include "app/unicode/upper_first.h"

#include <memory>

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include "app/unicode/utf16.h"
#include "lib/base/utf8.h"

namespace fernwick::app::unicode {
namespace {

// The length in UTF-16 units of the first grapheme cluster of in (not empty).
size_t FirstClusterLength(const std::u16string& in) {
  UErrorCode err = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(in.data()),
                                 static_cast<int32_t>(in.size()), &err);
  if (U_FAILURE(err) || it == nullptr) return (in[0] >= 0xD800 && in[0] < 0xDC00 && in.size() > 1) ? 2 : 1;
  std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> hold(it, ubrk_close);
  ubrk_first(it);
  const int32_t next = ubrk_next(it);
  return next == UBRK_DONE ? in.size() : static_cast<size_t>(next);
}

}  // namespace

std::string UpperFirst(std::string_view text) {
  const std::u16string in = ToUTF16(text);
  if (in.empty()) return {};
  const size_t first = FirstClusterLength(in);
  // Full upper-casing can lengthen the cluster; a second round with the
  // length ICU asked for always suffices.
  std::u16string upper(first + 8, u'\0');
  for (int round = 0; round < 2; ++round) {
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
                                   reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(first), "",
                                   &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      upper.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) return base::RepairUTF8(text);  // ICU without its data: the text as it was
    upper.resize(static_cast<size_t>(n));
    return ToUTF8(upper + in.substr(first));
  }
  return base::RepairUTF8(text);
}

}  // namespace fernwick::app::unicode
