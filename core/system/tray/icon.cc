#include "core/system/tray/icon.h"

namespace fernwick::tray {

const std::string& Icon() {
  static const std::string pixels = [] {
    std::string p(static_cast<size_t>(kIconSize * kIconSize * 2), '\0');
    for (int y = 0; y < kIconSize; y++) {
      for (int x = 0; x < kIconSize; x++) {
        // A page from (14, 6) to (50, 58) with its top-right corner folded.
        bool page = x >= 14 && x < 50 && y >= 6 && y < 58 && (x - 38) <= (y - 6);
        bool edge = page && (x < 18 || x >= 46 || y < 10 || y >= 54 || (x - 38) >= (y - 6) - 4);
        size_t at = static_cast<size_t>((y * kIconSize + x) * 2);
        p[at] = static_cast<char>(0x30);
        p[at + 1] = static_cast<char>(edge ? 0xff : page ? 0x60 : 0x00);
      }
    }
    return p;
  }();
  return pixels;
}

}  // namespace fernwick::tray
