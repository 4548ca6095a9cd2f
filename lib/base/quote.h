// Quoting a text the way Go's %q verb (strconv.Quote) prints it, for error
// texts and log lines: double quotes around the text, with \a \b \f \n \r
// \t \v \\ \" for those characters, \xNN for other control bytes, DEL and
// bytes that are not valid UTF-8, \uNNNN or \UNNNNNNNN for characters that
// do not print (C1 controls, spaces other than U+0020, separators, format
// characters, private use, noncharacters); other characters pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace base {

// s in double quotes with special characters escaped (see above).
std::string Quote(std::string_view s);
// True for a character Quote writes as itself (ASCII: 0x20-0x7E).
bool IsPrintable(char32_t c);

}  // namespace base
