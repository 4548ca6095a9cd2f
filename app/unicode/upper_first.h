// Upper-casing only the first character of a text, as a label that starts
// a row ("picked folders and files" -> "Picked folders and files").
#pragma once

#include <string>
#include <string_view>

namespace fernwick::app::unicode {

// text with its first grapheme cluster upper-cased by the Unicode default
// case mapping (which may lengthen it: "ß" gives "SS") and the rest
// unchanged; a first character without case, such as a quotation mark,
// leaves text as it is. Bytes that are not clean UTF-8 read as U+FFFD.
std::string UpperFirst(std::string_view text);

}  // namespace fernwick::app::unicode
