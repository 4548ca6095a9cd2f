#include "core/apps/store/ids.h"

#include "lib/base/encoding.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {

bool ValidID(std::string_view id) {
  if (id.size() != 16) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string NewID() { return base::RandomHex(8); }

std::string AppDir(std::string_view base, std::string_view id) {
  return base::filepath::Join(std::string(base), "apps", std::string(id));
}

}  // namespace fernwick::pageapps
