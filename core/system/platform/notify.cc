#include "core/system/platform/notify.h"

#include "core/system/platform/desktop_tools.h"
#include "lib/base/strings.h"

namespace fernwick::platform {
namespace {

// The body is read as markup with backslash escapes ("\n" becomes a line
// break): both are escaped so that the text shows as written.
std::string EscapeBody(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> NotifyArgs(const std::string& title, const std::string& message) {
  return {"notify-send", "--app-name=Fernwick", "--", title, EscapeBody(message)};
}

base::Status Notify(const std::string& title, const std::string& message, const base::Context& ctx) {
  TRY(NeedDesktopTool("notify-send"));
  base::RunResult r = TRY(RunTool(NotifyArgs(title, message), "", std::chrono::seconds(30), ctx));
  if (!r.status.ok()) {
    std::string detail = base::TrimSpace(r.err);
    return base::Failf("platform: notify-send {}{}{}", r.status.ToString(), detail.empty() ? "" : ": ", detail);
  }
  return base::Ok();
}

}  // namespace fernwick::platform
