// A sub-command's own request for help: "-h", "-help" or "--help" among its
// arguments (before a "--" that ends them) asks for its usage text, which
// goes to standard output with exit code 0; such an argument is never taken
// as a file, a name or a flag value to send.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::client {

// True when args[from...] hold a help flag before any "--".
bool HelpAsked(const std::vector<std::string>& args, size_t from);

// Prints usage to standard output; the exit code 0.
int PrintHelp(std::string_view usage);

}  // namespace fernwick::client
