#include "core/agents/git_read/valid.h"

#include "lib/base/utf8.h"

namespace fernwick::gitread {

bool ValidRef(std::string_view name) {
  if (name.empty() || name.size() > 200 || !base::ValidUTF8(name)) return false;
  if (name.front() == '-' || name.find("..") != std::string_view::npos) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return false;
    switch (c) {
      case ' ': case '*': case ':': case '?': case '[': case '\\':
        return false;
      case '~': case '^': {
        size_t digits = 0;
        while (i + 1 + digits < name.size() && name[i + 1 + digits] >= '0' && name[i + 1 + digits] <= '9')
          ++digits;
        if (digits > 4) return false;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

bool ValidPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace fernwick::gitread
