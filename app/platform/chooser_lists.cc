#include "app/platform/chooser_lists.h"

#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::app::platform {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string AnyCaseGlob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    const char lower = Lower(c), upper = Upper(c);
    if (lower == upper) {
      glob += c;
    } else {
      glob += {'[', lower, upper, ']'};
    }
  }
  return glob;
}

bool HasListedExtension(std::string_view path, const std::vector<std::string>& extensions) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = base::ToLower(name.substr(dot + 1));
  for (const auto& e : extensions)
    if (e == ext) return true;
  return false;
}

std::string ChosenPath(std::string_view path) { return base::filepath::Clean(path); }

}  // namespace fernwick::app::platform
