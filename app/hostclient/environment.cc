#include "app/hostclient/environment.h"

#include <string_view>

extern char** environ;

namespace fernwick::app::hostclient {

std::map<std::string, std::string> ChildEnvironment(const std::map<std::string, std::string>& added) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.try_emplace(std::string(entry.substr(0, eq)), entry.substr(eq + 1));
  }
  for (const auto& [k, v] : added) env[k] = v;
  return env;
}

}  // namespace fernwick::app::hostclient
