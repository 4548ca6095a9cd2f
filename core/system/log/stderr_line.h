// Lines written before the log exists, and the log's own failures: one line
// on standard error with the prefix "[fernwick] ".
#pragma once

#include <string_view>

namespace fernwick::logging {

inline constexpr std::string_view kStderrPrefix = "[fernwick] ";

// Writes "[fernwick] " + message + "\n" to standard error in one write,
// without blocking (dropped when standard error cannot take it now).
void StderrLine(std::string_view message);

}  // namespace fernwick::logging
