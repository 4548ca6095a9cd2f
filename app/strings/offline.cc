#include "app/strings/offline.h"

#include "app/hostwire/display_text.h"
#include "app/strings/pieces.h"

namespace fernwick::app::strings::Offline {

std::string usage(int64_t bytes, int64_t files) {
  if (files == 0) return std::string(usageNone);
  const std::string size = hostwire::ByteCountText(bytes);
  if (files == 1) return Cat({size, " in 1 file"});
  return Cat({size, " in ", Num(files), " files"});
}

}  // namespace fernwick::app::strings::Offline
