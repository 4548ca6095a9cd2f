// Quoting a text the way Go's %q verb (strconv.Quote) prints it, for error
// texts and log lines: double quotes around the text, with \a \b \f \n \r
// \t \v \\ \" for those characters, \xNN for other control bytes, DEL and
// bytes that are not valid UTF-8, \uNNNN or \UNNNNNNNN for characters that
// do not print; other characters pass unchanged.
//
// A character prints when Go's strconv.IsPrint says so on Unicode 15.0
// tables (Go 1.21 and later): letters, marks, numbers, punctuation and
// symbols (general categories L, M, N, P, S) and the ASCII space. So
// controls, spaces other than U+0020, line and paragraph separators, format
// characters, surrogates, private use and unassigned code points (category
// Cn, e.g. U+0378, noncharacters) are escaped. The table is generated from
// Debian's unicode-data (see unicode_printable.inc).
#pragma once

#include <string>
#include <string_view>

namespace base {

// s in double quotes with special characters escaped (see above).
std::string Quote(std::string_view s);
// True for a character Quote writes as itself (ASCII: 0x20-0x7E).
bool IsPrintable(char32_t c);
// The Unicode version of the printable table ("15.0.0").
std::string_view PrintableUnicodeVersion();

}  // namespace base
