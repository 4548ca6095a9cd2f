#include "core/system/platform/desktop_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <map>

#include "lib/base/dirs.h"
#include "lib/base/strings.h"

namespace fernwick::platform {

base::Status NeedDesktopTool(const std::string& tool) {
  if (base::Getenv("DISPLAY").empty() && base::Getenv("WAYLAND_DISPLAY").empty()) {
    return base::Fail(base::Error("platform: no dialog available: there is no graphical display", kNoDesktop));
  }
  if (!base::LookPath(tool)) {
    return base::Fail(base::Error("platform: no dialog available: " + tool + " is not installed", kNoDesktop));
  }
  return base::Ok();
}

namespace {

// Whether the locale the tools inherit reads UTF-8.
bool Utf8Locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string value = base::ToLower(v);
    return value.find("utf-8") != std::string::npos || value.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace

base::Result<base::RunResult> RunTool(const std::vector<std::string>& argv, std::string_view input,
                                      std::chrono::seconds timeout, const base::Context& ctx) {
  auto limit = timeout.count() > 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout)
                                   : std::chrono::steady_clock::duration(std::chrono::hours(24 * 365));
  base::ProcessOptions opts;
  opts.argv = argv;
  // Texts are UTF-8; under a locale that is not (none set means "C"), zenity
  // refuses any argument with a byte over 127.
  if (!Utf8Locale()) {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      size_t eq = entry.find('=');
      if (eq != std::string_view::npos) env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    env["LC_ALL"] = "C.UTF-8";
    opts.env = std::move(env);
  }
  auto r = base::Run(opts, input, limit, ctx);
  if (!r) return base::FailWrap("platform: " + argv[0], r.error());
  return r;
}

}  // namespace fernwick::platform
