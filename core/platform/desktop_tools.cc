#include "core/platform/desktop_tools.h"

#include "lib/base/dirs.h"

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

base::Result<base::RunResult> RunTool(const std::vector<std::string>& argv, std::string_view input,
                                      std::chrono::seconds timeout, const base::Context& ctx) {
  auto limit = timeout.count() > 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout)
                                   : std::chrono::steady_clock::duration(std::chrono::hours(24 * 365));
  base::ProcessOptions opts;
  opts.argv = argv;
  auto r = base::Run(opts, input, limit, ctx);
  if (!r) return base::FailWrap("platform: " + argv[0], r.error());
  return r;
}

}  // namespace fernwick::platform
