#include "app/strings/settings.h"

namespace fernwick::app::strings::Settings {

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

}  // namespace fernwick::app::strings::Settings
