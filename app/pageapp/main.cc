// fernwick-pageapp --app-window <id>: the program the core starts for an
// installed app's window. It checks that the app is one the core installed
// (its desktop entry and app.json), finds a copy of the desktop app whose
// app host library carries the maker's signature, loads exactly the bytes it
// verified and runs the app through the library's PageAppMain, whose result
// is the exit code. Every failure is one alert and its exit code.
#include <cstdlib>
#include <string>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/pageapp/alerts.h"
#include "app/pageapp/find_library.h"
#include "app/pageapp/load_library.h"
#include "core/apps/launchers/apphost_key.h"
#include "core/apps/store/ids.h"
#include "lib/base/file_util.h"

namespace {

using namespace fernwick::pageapp;

std::string Home() {
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return h;
  if (passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "";
}

int Failed(int code, const std::string& name) {
  (void)ShowAlert(AlertFor(code, name));
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--app-window" || !fernwick::pageapps::ValidID(argv[2])) {
    fmt::print(stderr, "usage: fernwick-pageapp --app-window <install id>\n");
    return 2;
  }
  const std::string id = argv[2];
  auto exe = base::ReadLink("/proc/self/exe");
  std::string name, app_json;
  CheckedLibrary lib;
  int code = exe ? FindLibrary(id, *exe, Home(), fernwick::pageapps::AppHostKey(), &lib, &name, &app_json) : kChanged;
  if (code != 0) return Failed(code, name);
  Loaded loaded = LoadChecked(lib.bytes);
  if (loaded.code != 0) {
    fmt::print(stderr, "fernwick-pageapp: {}: {}\n", lib.path, loaded.why);
    return Failed(loaded.code, name);
  }
  // What the library reads of its app, beside what the core set.
  ::setenv("FERNWICK_APP_ID", id.c_str(), 1);
  ::setenv("FERNWICK_APP_NAME", name.c_str(), 1);
  return loaded.main(1, app_json.c_str());
}
