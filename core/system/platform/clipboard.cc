#include "core/system/platform/clipboard.h"

#include "core/system/platform/desktop_tools.h"
#include "lib/base/dirs.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::platform {
namespace {

constexpr auto kLimit = std::chrono::seconds(10);

bool Wayland() { return !base::Getenv("WAYLAND_DISPLAY").empty() && base::LookPath("wl-copy").has_value(); }

base::Status Check(const char* what, const base::RunResult& r) {
  if (r.status.ok()) return base::Ok();
  std::string detail = base::TrimSpace(r.err);
  return base::Failf("platform: {} {}{}{}", what, r.status.ToString(), detail.empty() ? "" : ": ", detail);
}

}  // namespace

base::Status CopyText(const std::string& text) {
  std::vector<std::string> argv;
  if (Wayland()) {
    argv = {"wl-copy"};
  } else {
    TRY(NeedDesktopTool("xclip"));
    argv = {"xclip", "-selection", "clipboard", "-in"};
  }
  // The copying tool stays in the background to serve the selection, so its
  // output is not captured (a capture would wait for it to end).
  base::ProcessOptions opts;
  opts.argv = argv;
  opts.in = base::Stdio::kPipe;
  opts.out = base::Stdio::kNull;
  opts.err = base::Stdio::kNull;
  auto r = base::Run(opts, text, kLimit);
  if (!r) return base::FailWrap("platform: " + argv[0], r.error());
  return Check(argv[0].c_str(), *r);
}

base::Result<std::string> ReadText() {
  std::vector<std::string> argv;
  if (Wayland()) {
    argv = {"wl-paste", "--no-newline"};
  } else {
    TRY(NeedDesktopTool("xclip"));
    argv = {"xclip", "-selection", "clipboard", "-out"};
  }
  base::RunResult r = TRY(RunTool(argv, "", kLimit));
  TRY(Check(argv[0].c_str(), r));
  return base::RepairUTF8(r.out);
}

}  // namespace fernwick::platform
