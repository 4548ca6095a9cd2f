// UTF-8 to UTF-16 and back, for handing text to ICU. Bytes that are not
// clean UTF-8 read as U+FFFD, one per bad byte; a lone surrogate comes back
// as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::app::unicode {

std::u16string ToUTF16(std::string_view text);
std::string ToUTF8(const std::u16string& text);

}  // namespace fernwick::app::unicode
