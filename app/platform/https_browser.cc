#include "app/platform/https_browser.h"

#include "app/platform/desktop_entry.h"
#include "app/platform/desktop_tools.h"
#include "lib/base/strings.h"

namespace fernwick::app::platform {

bool HasHttpsBrowser() {
  auto id = RunDesktopTool({"xdg-mime", "query", "default", "x-scheme-handler/https"});
  if (!id || id->empty()) return false;
  // Some desktops list several entries, the preferred one first.
  const std::string first(base::TrimSpace(base::Split(*id, ";").front()));
  return !first.empty() && FindDesktopEntry(first).has_value();
}

}  // namespace fernwick::app::platform
