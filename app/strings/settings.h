// The names of the settings panes.
#pragma once

#include <string_view>

#include "app/model/screen_enums.h"

namespace fernwick::app::strings::Settings {

// "General", "Folders", "Apps", "Sync", "AI Editing", "Updates", "Advanced".
std::string_view title(model::SettingsPane pane);

}  // namespace fernwick::app::strings::Settings
