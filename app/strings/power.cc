#include "app/strings/power.h"

#include <array>
#include <utility>

#include "app/strings/pieces.h"

namespace fernwick::app::strings {

namespace Power {

std::string name(std::string_view key) {
  constexpr std::string_view kService = "service:";
  if (key.starts_with(kService)) return Cat({"\u201c", key.substr(kService.size()), "\u201d"});
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kNames{{
      {"files", files},
      {"files-keep", filesKeep},
      {"ai", ai},
      {"notifications", notifications},
      {"clipboard", clipboard},
      {"clipboard-read", clipboardRead},
      {"shortcuts", shortcuts},
      {"menu-bar", menuBar},
      {"always-on-top", alwaysOnTop},
      {"full-access", fullAccess},
      {"ai-hourly", aiHourly},
  }};
  for (const auto& [k, text] : kNames)
    if (k == key) return std::string(text);
  return std::string(key);
}

}  // namespace Power

std::string powerName(std::string_view key) { return Power::name(key); }

}  // namespace fernwick::app::strings
