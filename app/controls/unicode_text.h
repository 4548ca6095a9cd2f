// The few Unicode facts the rule sets need, over UTF-8 text: full
// lower-casing, general categories and the count of characters as a person
// sees them. Bytes that are not clean UTF-8 read as U+FFFD, one per bad byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/unicode/categories.h"

namespace fernwick::app::controls {

// text with full Unicode lower-casing (the root locale: "İ" gives "i̇").
std::string LowerCase(std::string_view text);
// Whether c is of the general category Control (Cc), and whether it is
// white space or a line end.
using unicode::IsControl;
using unicode::IsWhiteSpaceOrNewline;
// Whether c is a number character: categories Nd, Nl and No (digits of
// any script, Roman numerals, superscripts, fractions).
bool IsNumber(char32_t c);
// The number of grapheme clusters of text (what a person counts as
// characters: "é" written with a combining mark is one).
size_t UserCharacterCount(std::string_view text);

}  // namespace fernwick::app::controls
