// The desktop app's texts for people: one table, grouped by the screen or
// feature that shows them. Static texts are constants; formatting functions
// build their text from fixed pieces and their arguments only (no run-time
// format strings, nothing that depends on the locale). English only.
#pragma once

#include <array>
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

// The permission request window.
namespace Request {
// The person's main folders, in order: the home folder, Desktop, Documents
// and Downloads.
inline constexpr std::array<std::string_view, 4> mainFolders = {"~", "~/Desktop", "~/Documents", "~/Downloads"};
}  // namespace Request

// The sheet that serves a folder.
namespace ServeSheet {
inline constexpr std::string_view localStillServing =
    "Corvanta Local is still serving this folder. Use Add Corvanta Local folders first.";
// "<name> is already served."
std::string alreadyServed(std::string_view name);
// "This is inside <name>, which is already served."
std::string insideServed(std::string_view name);
}  // namespace ServeSheet

// Texts several sheets share.
namespace Sheets {
// "“<name>” is already taken. Try another name."
std::string taken(std::string_view name);
}  // namespace Sheets

// The sheet that sets up a team folder.
namespace TeamSetup {
inline constexpr std::string_view notEmpty = "This folder isn't empty. Choose an empty one.";
// "It's inside <name>."
std::string inside(std::string_view name);
}  // namespace TeamSetup

}  // namespace fernwick::app::strings
