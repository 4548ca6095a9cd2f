#include "core/program/cli/help.h"

#include <fmt/format.h>

namespace fernwick::client {

bool HelpAsked(const std::vector<std::string>& args, size_t from) {
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return false;
    if (a == "-h" || a == "--h" || a == "-help" || a == "--help") return true;
  }
  return false;
}

int PrintHelp(std::string_view usage) {
  fmt::print("{}", usage);
  std::fflush(stdout);
  return 0;
}

}  // namespace fernwick::client
