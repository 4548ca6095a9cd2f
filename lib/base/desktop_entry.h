// Values of freedesktop desktop entries (launchers, autostart items):
// the quoting of Exec arguments and the escaping of string values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// arg as one argument of an Exec line, before value escaping: "%" doubled
// (a percent sign, not a field code), and, when it is empty or holds a
// character the quoting rules reserve (or always, when asked: entries
// whose readers expect the program in quotes), quoted with '"', '`', '$'
// and '\' escaped inside the quotes.
std::string DesktopExecArg(std::string_view arg, bool always_quote = false);

// A string value of an entry: backslash, newline, tab and carriage return
// escaped, so that the value stays on its line and reads back unchanged.
std::string DesktopValue(std::string_view value);

// The value of an Exec key running these arguments: each quoted as
// DesktopExecArg, joined by spaces, then escaped as DesktopValue.
std::string DesktopExecValue(const std::vector<std::string>& args, bool always_quote = false);

}  // namespace base
