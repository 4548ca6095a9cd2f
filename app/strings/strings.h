// The desktop app's texts for people: one table, grouped by the screen or
// feature that shows them. Static texts are constants; formatting functions
// build their text from fixed pieces and their arguments only (no run-time
// format strings, nothing that depends on the locale). English only.
#pragma once

#include <string>
#include <string_view>

#include "app/model/history_entry.h"
#include "app/model/screen_enums.h"

namespace fernwick::app::strings {

// Names of the settings panes.
namespace Settings {
// "General", "Folders", "Apps", "Sync", "AI Editing", "Updates", "Advanced".
std::string_view title(model::SettingsPane pane);
}  // namespace Settings

// A folder's sync history.
namespace History {
// The title of one history entry: the kind's phrase followed directly by
// the path ("Uploaded ~/a.html", "Conflict in ~/a.html").
std::string entry(model::HistoryEntry::Kind kind, std::string_view path);
}  // namespace History

}  // namespace fernwick::app::strings
