#include "app/strings/apps.h"

#include <vector>

#include "app/strings/pieces.h"
#include "app/strings/power.h"
#include "app/unicode/upper_first.h"

namespace fernwick::app::strings::Apps {
namespace {

// text, then " · " and the tail when the tail is not empty.
std::string WithTail(std::string_view text, std::string_view tail) {
  if (tail.empty()) return std::string(text);
  return Cat({text, " \u00b7 ", tail});
}

std::string_view Engine(std::string_view engine) { return engine.empty() ? std::string_view("AI") : engine; }

std::string_view CommandEnding(std::string_view end) {
  if (end == "stopped") return " stopped";
  if (end == "timeout") return " timed out";
  if (end == "revoked") return " stopped when permission was removed";
  if (end == "reload") return " stopped when the page reloaded";
  if (end == "quit") return " stopped when the app quit";
  if (end == "code-change") return " stopped because the file's code changed";
  if (end == "host-gone") return " stopped when Fernwick quit";
  return " ended";
}

std::string_view AIOutcome(std::string_view end) {
  if (end == "done") return "answered";
  if (end == "stopped") return "stopped";
  if (end == "too_large") return "too long";
  if (end == "bad_json") return "no valid JSON reply";
  return "failed";
}

}  // namespace

std::string runningMenuBarRow(std::string_view duration) { return WithTail("Running in the tray", duration); }

std::string runningServiceRow(std::string_view duration) { return WithTail("Background service", duration); }

std::string runningAIRow(std::string_view engine, std::string_view duration) {
  return WithTail(Cat({"Asking ", Engine(engine), "\u2026"}), duration);
}

std::string runningAskFolderRow(std::string_view engine, std::string_view folder, std::string_view duration) {
  return WithTail(Cat({"Asking ", Engine(engine), " about ", folder, "\u2026"}), duration);
}

std::string runningCommandRow(std::string_view command, std::string_view duration) {
  return WithTail(command, duration);
}

std::string activityTimed(std::string_view line, std::string_view time) { return WithTail(line, time); }

std::string activityCommandStart(std::string_view command) { return Cat({"Started ", command}); }

std::string activityCommandEnd(std::string_view end, std::optional<int64_t> exitCode, std::string_view duration,
                               std::string_view command) {
  const std::string_view subject = command.empty() ? std::string_view("Command") : command;
  const std::string line = end == "exited" ? Cat({subject, " exited with code ", Num(exitCode.value_or(0))})
                                           : Cat({subject, CommandEnding(end)});
  return WithTail(line, duration);
}

std::string activityStop(std::string_view kind) {
  return kind == "ai" ? "Stopped an Ask AI request" : "Stopped a running task";
}

std::string activityAI(std::string_view engine, std::string_view duration, std::string_view end,
                       std::string_view folder, int64_t files) {
  std::string subject = Cat({"Asked ", Engine(engine)});
  if (!folder.empty()) subject += Cat({" about ", folder});
  else if (files == 1) subject += " about 1 file";
  else if (files >= 2) subject += Cat({" about ", Num(files), " files"});
  return Cat({WithTail(subject, duration), " \u00b7 ", AIOutcome(end)});
}

std::string activityFiles(std::string_view folder, int64_t reads, int64_t writes, int64_t trashed) {
  std::vector<std::string> parts;
  if (reads >= 1) parts.push_back(Counted(reads, "1 read", " reads"));
  if (writes >= 1) parts.push_back(Counted(writes, "1 write", " writes"));
  if (trashed >= 1) parts.push_back(Counted(trashed, "1 item moved to the Trash", " items moved to the Trash"));
  if (parts.empty()) return "";
  return Cat({folder, ": ", Join(parts, ", ")});
}

std::string activityFullAccessFiles(int64_t reads, int64_t writes, int64_t trashed) {
  return activityFiles("Full access", reads, writes, trashed);
}

std::string activityClipboardReads(int64_t count) { return Counted(count, "1 clipboard read", " clipboard reads"); }

std::string activityGrant(std::string_view power, std::string_view item) {
  if (!item.empty()) return Cat({"Allowed keeping ", item});
  return Cat({"Allowed ", Power::name(power)});
}

std::string activityFollowGrant(std::string_view power, std::string_view item) {
  if (!item.empty()) return Cat({"Allowed keeping ", item, " while this HTML file stays yours"});
  const std::string words = power == "full-access" ? std::string("full access") : Power::name(power);
  return Cat({"Allowed ", words, " while this HTML file stays yours"});
}

std::string activityFullAccessGrant(bool typed, bool follow) {
  if (follow) return "Allowed full access while this file stays yours";
  if (typed) return "Allowed full access (typed R HRINYKUJCK)";
  return "Allowed full access";
}

std::string activityAllowedCode(bool follow, bool typed) {
  if (follow) return "Code changed while full access followed this file";
  if (typed) return "Allowed updated code (typed R HRINYKUJCK)";
  return "Allowed updated code";
}

std::string activityNever(std::string_view power) {
  if (power == "ai") return "Turned off Ask AI";
  return Cat({"Chose Never for ", Power::name(power)});
}

std::string activityRevoke(std::string_view power, std::string_view item) {
  if (!item.empty()) return Cat({"Removed access to ", item});
  return Cat({"Removed permission for ", Power::name(power)});
}

std::string activityServiceCall(std::string_view caller, std::string_view op) {
  return Cat({caller, " called \u201c", op, "\u201d"});
}

std::string activityCallerAllowed(std::string_view caller) {
  return Cat({"Allowed ", caller, " to call this service"});
}

std::string activityCallerNever(std::string_view caller) { return Cat({"Chose Never for ", caller}); }

std::string activityCallerRemoved(std::string_view caller) { return Cat({"Removed permission for ", caller}); }

std::string serviceCallerFolder(std::string_view folder) { return Cat({"Every HTML file in ", folder}); }

std::string serviceCallerApp(std::string_view app) { return Cat({"Installed app \u00b7 ", app}); }

std::string serviceCallerFile(std::string_view file) { return Cat({"HTML file \u00b7 ", file}); }

std::string serviceGrantRemoveTitle(std::string_view caller, std::string_view service) {
  return Cat({"Remove ", caller, " from \u201c", service, "\u201d?"});
}

std::string serviceUninstallTitle(std::string_view service) { return uninstallTitle(service); }

std::string pageRemoveTitle(std::string_view page) { return Cat({"Remove ", page, "?"}); }

std::string smallPowerAllowedRow(std::string_view power) {
  return Cat({unicode::UpperFirst(Power::name(power)), " \u00b7 Allowed"});
}

std::string shortcutAllowedRow(std::string_view shortcut) {
  return Cat({"Global shortcut ", shortcut, " \u00b7 Allowed"});
}

std::string fullAccessAllowedRow(bool typed) {
  return typed ? "Full access \u00b7 Allowed (typed R HRINYKUJCK)" : "Full access \u00b7 Allowed";
}

std::string neverLine(std::string_view power) { return Cat({"You chose Never for ", Power::name(power)}); }

std::string clipboardReadsValue(int64_t count) { return Counted(count, "1 background read", " background reads"); }

std::optional<std::string> mayAskLine(std::string_view power) {
  if (power == "full-access") return "May ask for: run commands and change files";
  if (power == "files") return "May ask for: read and change files and folders you choose";
  if (power == "menu-bar") return "May ask for: add a tray item and keep running when closed";
  if (power == "shortcuts") return "May ask for: use global keyboard shortcuts";
  if (power == "clipboard") return "May ask for: use the clipboard";
  if (power == "notifications") return "May ask for: show notifications";
  if (power == "always-on-top") return "May ask for: stay on top of other windows";
  if (power == "ai") return "May ask for: use Ask AI";
  return std::nullopt;
}

std::string renameTitle(std::string_view app) { return Cat({"Rename ", app}); }

std::string uninstallTitle(std::string_view app) { return Cat({"Uninstall ", app, "?"}); }

std::string revokeAllTitle(std::string_view app) { return Cat({"Revoke all permissions for ", app, "?"}); }

std::string stopNoticeBanner(std::string_view name, std::string_view command) {
  return Cat({name, " started ", command, " for the first time after an outside edit."});
}

}  // namespace fernwick::app::strings::Apps
