#include "app/platform/desktop_tools.h"

#include <chrono>

#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::app::platform {

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(20);
constexpr size_t kOutputLimit = 64 * 1024;

}  // namespace

base::Result<std::string> RunDesktopTool(const std::vector<std::string>& argv) {
  base::ProcessOptions opts;
  opts.argv = argv;
  opts.capture_limit = kOutputLimit;
  const std::string& tool = argv.at(0);
  auto run = base::Run(opts, "", kTimeLimit);
  if (!run) return base::FailWrap("platform: " + tool, run.error(), run.error().code());
  if (run->timed_out) return base::Fail("platform: " + tool + " did not finish in time", base::kTimeout);
  if (!run->status.ok()) {
    std::string err = base::TrimSpace(run->err);
    return base::Fail("platform: " + tool + ": " + run->status.ToString() + (err.empty() ? "" : ": " + err));
  }
  return base::TrimSpace(run->out);
}

}  // namespace fernwick::app::platform
