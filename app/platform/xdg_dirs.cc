#include "app/platform/xdg_dirs.h"

#include <cstdlib>

#include "lib/base/strings.h"

namespace fernwick::app::platform {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string UnderHome(const char* variable, const char* fallback) {
  std::string v = Env(variable);
  if (!v.empty() && v.front() == '/') return v;
  return Env("HOME") + fallback;
}

}  // namespace

std::string DataHome() { return UnderHome("XDG_DATA_HOME", "/.local/share"); }
std::string ConfigHome() { return UnderHome("XDG_CONFIG_HOME", "/.config"); }

std::vector<std::string> DataDirs() {
  std::vector<std::string> out = {DataHome()};
  std::string dirs = Env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  for (std::string& d : base::Split(dirs, ":")) {
    if (!d.empty() && d.front() == '/') out.push_back(std::move(d));
  }
  return out;
}

std::string ApplicationsFolder() { return DataHome() + "/applications"; }

}  // namespace fernwick::app::platform
