#include "app/strings/strings.h"

namespace fernwick::app::strings {

namespace Settings {

std::string_view title(model::SettingsPane pane) {
  using P = model::SettingsPane;
  switch (pane) {
    case P::general: return "General";
    case P::folders: return "Folders";
    case P::apps: return "Apps";
    case P::sync: return "Sync";
    case P::aiEditing: return "AI Editing";
    case P::updates: return "Updates";
    case P::advanced: return "Advanced";
  }
  return "General";
}

}  // namespace Settings

}  // namespace fernwick::app::strings
