#include "core/sync/localimport/user_data.h"

#include "lib/base/dirs.h"
#include "lib/base/filepath.h"

namespace fernwick::localimport {

std::string UserDataDir() {
  std::string dir = base::Getenv("FERNWICK_LOCAL_USERDATA");
  if (!dir.empty()) return dir;
  auto base_dir = base::ConfigBaseDir("");
  if (!base_dir || base_dir->empty()) return "";
  return base::filepath::Join(*base_dir, "Corvanta Local");
}

}  // namespace fernwick::localimport
