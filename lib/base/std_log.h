// The standard log: lines on standard error, each the local date and time
// ("2006/01/02 15:04:05") and then the text, as the program's own log lines
// are written where no logger is given.
#pragma once

#include <string_view>

namespace base {

// Writes one line of the standard log.
void StdLog(std::string_view text);

}  // namespace base
