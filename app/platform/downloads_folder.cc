#include "app/platform/downloads_folder.h"

#include <cstdlib>

#include "app/platform/desktop_tools.h"

namespace fernwick::app::platform {

std::string DownloadsFolder() {
  const char* env = std::getenv("HOME");
  std::string home = env ? env : "";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (auto named = RunDesktopTool({"xdg-user-dir", "DOWNLOAD"}); named && !named->empty() && (*named)[0] == '/') {
    std::string folder = *named;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != home) return folder;
  }
  return home + "/Downloads";
}

}  // namespace fernwick::app::platform
