#include "app/strings/setting_texts.h"

namespace fernwick::app::strings {

std::vector<TextEntry> AllStaticTexts() {
  std::vector<TextEntry> out;
  out.reserve(kAllTexts.size() + std::size(kSettingTexts));
  for (const TextEntry& e : kAllTexts) {
    out.push_back(e);
    for (const SettingText& s : kSettingTexts) {
      if (s.after == e.name) out.push_back({s.name, s.text});
    }
  }
  return out;
}

}  // namespace fernwick::app::strings
