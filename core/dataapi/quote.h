// Quoting texts for error messages: the text in double quotes with backslash
// escapes (\" \\ \a \b \f \n \r \t \v; \xHH for other ASCII controls and for
// bytes that are not valid UTF-8; \uHHHH or \UHHHHHHHH for other characters
// that do not print), printable characters of any script unchanged. This is
// the %q form of every message of this package.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::dataapi {

// The text quoted as above.
std::string Quote(std::string_view text);

// True when the character prints: letters, marks, numbers, punctuation and
// symbols of any script, and the ASCII space; not controls, format
// characters, other spaces, separators, surrogates, private-use characters
// and noncharacters.
bool IsPrintable(char32_t c);

}  // namespace fernwick::dataapi
