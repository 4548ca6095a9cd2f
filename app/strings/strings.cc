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

namespace History {

std::string entry(model::HistoryEntry::Kind kind, std::string_view path) {
  using K = model::HistoryEntry::Kind;
  std::string_view phrase = "Uploaded ";
  switch (kind) {
    case K::uploaded: phrase = "Uploaded "; break;
    case K::downloaded: phrase = "Downloaded "; break;
    case K::renamed: phrase = "Renamed "; break;
    case K::removed: phrase = "Removed "; break;
    case K::conflict: phrase = "Conflict in "; break;
    case K::settled: phrase = "Settled a conflict in "; break;
  }
  std::string out(phrase);
  out += path;
  return out;
}

}  // namespace History

namespace ServeSheet {

std::string alreadyServed(std::string_view name) { return std::string(name) + " is already served."; }
std::string insideServed(std::string_view name) {
  return "This is inside " + std::string(name) + ", which is already served.";
}

}  // namespace ServeSheet

namespace Sheets {

std::string taken(std::string_view name) { return "\u201c" + std::string(name) + "\u201d is already taken. Try another name."; }

}  // namespace Sheets

namespace TeamSetup {

std::string inside(std::string_view name) { return "It's inside " + std::string(name) + "."; }

}  // namespace TeamSetup

}  // namespace fernwick::app::strings
