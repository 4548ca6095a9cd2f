// The chooser of a page's file input: zenity's file selection, run off the
// main thread while the window keeps drawing.
#include <string>
#include <vector>

#include "app/apphost/app_ui.h"
#include "app/apphost/off_main.h"
#include "app/apphost/spawn.h"

namespace fernwick::apphost {

std::optional<std::vector<std::string>> ChooseFiles(bool multiple, bool folders, bool save) {
  std::vector<std::string> argv{"zenity", "--file-selection", "--separator=\n"};
  if (multiple) argv.push_back("--multiple");
  if (folders) argv.push_back("--directory");
  if (save) argv.push_back("--save");
  auto out = OffMain([&] { return OutputOf(argv); });
  if (!out) return std::nullopt;
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < out->size()) {
    size_t end = out->find('\n', start);
    if (end == std::string::npos) end = out->size();
    std::string line = out->substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("/")) paths.push_back(line);
    start = end + 1;
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace fernwick::apphost
