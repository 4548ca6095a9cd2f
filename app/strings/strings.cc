#include "app/strings/strings.h"

#include <fmt/format.h>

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

namespace Request {

std::string fullAccessQuestion(std::string_view app, std::string_view command, std::string_view fileAction) {
  std::string detail;
  if (!fileAction.empty()) {
    detail = fileAction;
  } else if (!command.empty()) {
    detail = "It's trying to run: " + std::string(command);
  }
  std::string out = "Allow " + std::string(app) + " to run commands and change files on this computer?";
  if (!detail.empty()) out += " " + detail;
  return out;
}

std::string fullAccessFileAction(std::string_view operation, std::string_view path) {
  std::string_view lead = "It's trying to use: ";
  if (operation == "read") lead = "It's trying to read: ";
  else if (operation == "write") lead = "It's trying to write: ";
  else if (operation == "list") lead = "It's trying to list: ";
  else if (operation == "stat") lead = "It's trying to look at: ";
  else if (operation == "mkdir") lead = "It's trying to make a folder: ";
  else if (operation == "remove") lead = "It's trying to move to the Trash: ";
  return std::string(lead) + std::string(path);
}

std::string unpinnedMineLead(std::string_view app, bool canFix) {
  std::string out = std::string(app) +
                    " can't have full access yet because this HTML file loads outside scripts without a fixed hash.";
  if (canFix) return out + " Fernwick can update your file now and keep the previous version in history.";
  return out + " Update the scripts marked below in your file, then try again.";
}

std::string serviceCallerBody(std::string_view caller, std::string_view service, std::string_view summary) {
  if (summary.ends_with('.')) summary.remove_suffix(1);
  std::string out =
      std::string(caller) + " wants to use your \u201c" + std::string(service) + "\u201d background service";
  if (!summary.empty()) out += " (" + std::string(summary) + ")";
  return out + ". Fernwick remembers your choice, and you can change it anytime in Settings \u203a Apps.";
}

std::optional<std::string> detailText(std::string_view code) {
  if (code.empty()) return std::nullopt;
  if (code == "in-downloads") return "It's in Downloads, where files from the internet land.";
  if (code == "in-temp") return "It's in the temporary folder, where installers leave files.";
  if (code == "just-arrived") return "It changed a moment ago.";
  if (code == "downloaded" || code == "download") return "It came from the internet.";
  if (code == "not-executable") return "It isn't marked as runnable.";
  if (code == "script-interpreter") return "It's a script another program runs for you.";
  if (code == "scope-unknown") return "Fernwick can't tell which folder this program may touch.";
  if (code == "main-folder") return "This is one of your main folders.";
  return std::string(code);
}

}  // namespace Request

namespace Menu {

std::string restartToUpdate(std::string_view version) { return "Restart to update to " + std::string(version); }
std::string version(std::string_view version) { return "Fernwick " + std::string(version); }
std::string needsYou(int64_t count) { return fmt::format("Needs you ({})", count); }

}  // namespace Menu

namespace Panel {

std::string syncLine(const model::SyncState& sync) {
  if (sync.paused) return "Syncing paused";
  if (sync.syncingFiles > 0) {
    return fmt::format("Syncing {} {}\u2026 \u00b7 @{}", sync.syncingFiles, sync.syncingFiles == 1 ? "file" : "files",
                       sync.username);
  }
  return "Up to date \u00b7 @" + sync.username;
}

}  // namespace Panel

namespace Updates {

std::string downloading(std::string_view version) {
  return "Downloading Fernwick " + std::string(version) + "\u2026";
}

}  // namespace Updates

namespace Preview {

std::string wouldOpen(std::string_view name) {
  return "Build 1: this would open " + std::string(name) + " in your browser.";
}

}  // namespace Preview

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
