#include "app/sheets/outcomes.h"

#include "app/controls/unicode_text.h"
#include "lib/base/utf8.h"

namespace fernwick::app::sheets {

bool IsSlotRefusal(const HostRefusal& refusal) { return refusal.code == "queued" || refusal.code == "duplicate"; }

bool IsBlank(std::string_view text) {
  while (!text.empty()) {
    const base::DecodedRune r = base::DecodeRune(text);
    if (!controls::IsWhiteSpaceOrNewline(r.rune)) return false;
    text.remove_prefix(r.size);
  }
  return true;
}

}  // namespace fernwick::app::sheets
