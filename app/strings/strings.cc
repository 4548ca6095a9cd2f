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

namespace Request {

namespace {

std::string Joined(const std::vector<std::string>& list, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += sep;
    out += list[i];
  }
  return out;
}

}  // namespace

std::string installAddresses(const std::vector<std::string>& addresses) {
  return "It can reach only these sites: " + Joined(addresses, ", ");
}

std::string codeChangeAddresses(const std::vector<std::string>& addresses) {
  return "The new code also reaches: " + Joined(addresses, ", ");
}

std::optional<std::string> aiReadFinding(std::string_view kind, std::string_view host, int64_t line) {
  if (kind == "sendsData") {
    return fmt::format("This HTML file may send what you type or open to {}, on line {}.", host, line);
  }
  if (kind == "loadsCode") {
    return fmt::format(
        "This HTML file may load code from {} while it runs, so what it does can change after install, on line {}.",
        host, line);
  }
  if (kind == "tracks") {
    return fmt::format("This HTML file may tell {} when and how you use it, on line {}.", host, line);
  }
  if (kind == "runsCommands") {
    return fmt::format("This HTML file may take commands from {} and run them on this computer, on line {}.", host,
                       line);
  }
  return std::nullopt;
}

}  // namespace Request

namespace General {

std::string aiEffortName(std::string_view effort) {
  if (effort == "low") return "Low";
  if (effort == "medium") return "Medium";
  if (effort == "high") return "High";
  if (effort == "xhigh") return "Extra high";
  if (effort == "max") return "Max";
  return std::string(effort);
}

}  // namespace General

namespace Power {

std::string name(std::string_view power) {
  if (power.starts_with("service:")) return "\u201c" + std::string(power.substr(8)) + "\u201d";
  if (power == "files") return "picked folders and files";
  if (power == "files-keep") return "keeping folders and files";
  if (power == "ai") return "Ask AI";
  if (power == "notifications") return "notifications";
  if (power == "clipboard") return "the clipboard";
  if (power == "clipboard-read") return "reading the clipboard";
  if (power == "shortcuts") return "global keyboard shortcuts";
  if (power == "menu-bar") return "menu bar and background";
  if (power == "always-on-top") return "staying on top of other windows";
  if (power == "full-access") return "full access to commands and files";
  if (power == "ai-hourly") return "asking AI more than 60 times an hour";
  return std::string(power);
}

}  // namespace Power

namespace Apps {

namespace {

// text, then " · " and the tail when it is not empty.
std::string WithTail(std::string text, std::string_view tail) {
  if (!tail.empty()) {
    text += " \u00b7 ";
    text += tail;
  }
  return text;
}

std::string_view EngineOrAI(std::string_view engine) { return engine.empty() ? std::string_view("AI") : engine; }

}  // namespace

std::string activityTimed(std::string_view line, std::string_view time) { return WithTail(std::string(line), time); }

std::string runningCommandRow(std::string_view command, std::string_view duration) {
  return WithTail(std::string(command), duration);
}

std::string runningMenuBarRow(std::string_view duration) { return WithTail("Running in the menu bar", duration); }

std::string runningServiceRow(std::string_view duration) { return WithTail("Background service", duration); }

std::string runningAIRow(std::string_view engine, std::string_view duration) {
  return WithTail("Asking " + std::string(EngineOrAI(engine)) + "\u2026", duration);
}

std::string runningAskFolderRow(std::string_view engine, std::string_view folder, std::string_view duration) {
  return WithTail("Asking " + std::string(EngineOrAI(engine)) + " about " + std::string(folder) + "\u2026", duration);
}

std::string activityFollowGrant(std::string_view power, std::string_view item) {
  constexpr std::string_view kWhile = " while this HTML file stays yours";
  if (!item.empty()) return "Allowed keeping " + std::string(item) + std::string(kWhile);
  const std::string what = power == "full-access" ? std::string("full access") : Power::name(power);
  return "Allowed " + what + std::string(kWhile);
}

std::string activityGrant(std::string_view power, std::string_view item) {
  if (!item.empty()) return "Allowed keeping " + std::string(item);
  return "Allowed " + Power::name(power);
}

std::string activityNever(std::string_view power) {
  if (power == "ai") return "Turned off Ask AI";
  return "Chose Never for " + Power::name(power);
}

std::string activityRevoke(std::string_view power, std::string_view item) {
  if (!item.empty()) return "Removed access to " + std::string(item);
  return "Removed permission for " + Power::name(power);
}

std::string activityFiles(std::string_view folder, int64_t reads, int64_t writes, int64_t trashed) {
  std::string parts;
  auto add = [&parts](int64_t n, std::string_view one, std::string_view many) {
    if (n < 1) return;
    if (!parts.empty()) parts += ", ";
    parts += n == 1 ? std::string(one) : fmt::format("{}{}", n, many);
  };
  add(reads, "1 read", " reads");
  add(writes, "1 write", " writes");
  add(trashed, "1 item moved to the Trash", " items moved to the Trash");
  if (parts.empty()) return {};
  return std::string(folder) + ": " + parts;
}

std::string activityAI(std::string_view engine, std::string_view duration, std::string_view end,
                       std::string_view folder, int64_t files) {
  std::string out = "Asked " + std::string(EngineOrAI(engine));
  if (!folder.empty()) {
    out += " about " + std::string(folder);
  } else if (files == 1) {
    out += " about 1 file";
  } else if (files >= 2) {
    out += fmt::format(" about {} files", files);
  }
  out = WithTail(std::move(out), duration);
  std::string_view outcome = "failed";
  if (end == "done") outcome = "answered";
  else if (end == "stopped") outcome = "stopped";
  else if (end == "too_large") outcome = "too long";
  else if (end == "bad_json") outcome = "no valid JSON reply";
  return WithTail(std::move(out), outcome);
}

std::string activityClipboardReads(int64_t count) {
  if (count == 1) return "1 clipboard read";
  return fmt::format("{} clipboard reads", count);
}

std::string activityCommandEnd(std::string_view end, std::optional<int64_t> exitCode, std::string_view duration,
                               std::string_view command) {
  std::string out = command.empty() ? std::string("Command") : std::string(command);
  if (end == "exited") out += fmt::format(" exited with code {}", exitCode.value_or(0));
  else if (end == "stopped") out += " stopped";
  else if (end == "timeout") out += " timed out";
  else if (end == "revoked") out += " stopped when permission was removed";
  else if (end == "reload") out += " stopped when the page reloaded";
  else if (end == "quit") out += " stopped when the app quit";
  else if (end == "code-change") out += " stopped because the file's code changed";
  else if (end == "host-gone") out += " stopped when Fernwick quit";
  else out += " ended";
  return WithTail(std::move(out), duration);
}

std::optional<std::string> mayAskLine(std::string_view power) {
  std::string_view what;
  if (power == "full-access") what = "run commands and change files";
  else if (power == "files") what = "read and change files and folders you choose";
  else if (power == "menu-bar") what = "add a menu bar item and keep running when closed";
  else if (power == "shortcuts") what = "use global keyboard shortcuts";
  else if (power == "clipboard") what = "use the clipboard";
  else if (power == "notifications") what = "show notifications";
  else if (power == "always-on-top") what = "stay on top of other windows";
  else if (power == "ai") what = "use Ask AI";
  else return std::nullopt;
  return "May ask for: " + std::string(what);
}

}  // namespace Apps

namespace TeamSetup {

std::string_view firstDownloadFailed(const std::optional<std::string>& reason) {
  if (reason == "disk-full") return firstDownloadDiskFull;
  if (reason == "offline") return firstDownloadOffline;
  return firstDownloadUnfinished;
}

}  // namespace TeamSetup

namespace TrustSheet {

std::string trust(std::string_view name) { return "Trust " + std::string(name); }

std::string newAddressWarning(std::string_view name, std::string_view outer) {
  return std::string(name) + " is inside " + std::string(outer) +
         ". Its HTML files get a new address, and nothing they stored in your browser moves with them.";
}

}  // namespace TrustSheet

}  // namespace fernwick::app::strings
