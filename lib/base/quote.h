// Quoting a text the way Go's %q verb (strconv.Quote) prints it, for error
// texts and log lines: double quotes around the text, with \a \b \f \n \r
// \t \v \\ \" for those characters, \xNN for other control bytes, DEL and
// bytes that are not valid UTF-8, \u00NN for the C1 controls U+0080-U+009F;
// printable ASCII and other valid UTF-8 characters pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace base {

// s in double quotes with special characters escaped (see above).
std::string Quote(std::string_view s);

}  // namespace base
