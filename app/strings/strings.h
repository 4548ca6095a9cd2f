// The desktop app's texts for people: one table, grouped by the screen or
// feature that shows them. Static texts are constants; formatting functions
// build their text from fixed pieces and their arguments only (no run-time
// format strings, nothing that depends on the locale). English only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/history_entry.h"
#include "app/model/host_state.h"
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
// "Allow <app> to run commands and change files on this computer?", then a
// space and the detail when there is one: the file action when it is not
// empty, else "It's trying to run: " and the command when that is not.
std::string fullAccessQuestion(std::string_view app, std::string_view command, std::string_view fileAction);
// What a file request tries to do to path ("It's trying to read: <path>"),
// by the file operation; an operation not known here is "use".
std::string fullAccessFileAction(std::string_view operation, std::string_view path);
// Why the person's own app cannot have full access yet, and what happens
// next: Fernwick fixes the file when it can, else the person does.
std::string unpinnedMineLead(std::string_view app, bool canFix);
// "<caller> wants to use your “<service>” background service (<summary>)."
// (the summary's own final "." dropped; no brackets without one), then
// where the choice is kept.
std::string serviceCallerBody(std::string_view caller, std::string_view service, std::string_view summary);
// The sentence for a warning code of a check; none for an empty code, the
// code itself for one not known here. A file from the internet is marked
// "downloaded" by the core; the shorter "download" reads the same.
std::optional<std::string> detailText(std::string_view code);
}  // namespace Request

// The lines of an install request and of a code change (the app's own
// words are cleaned by the caller).
namespace Request {
// "It can reach only these sites: " and the addresses joined by ", ".
std::string installAddresses(const std::vector<std::string>& addresses);
// "The new code also reaches: " and the addresses joined by ", ".
std::string codeChangeAddresses(const std::vector<std::string>& addresses);
// What an AI read found at line of the file, about host: one sentence per
// finding kind ("sendsData", "loadsCode", "tracks", "runsCommands"); none
// for any other kind.
std::optional<std::string> aiReadFinding(std::string_view kind, std::string_view host, int64_t line);
}  // namespace Request

// The General pane and the AI Editing pane.
namespace General {
// An effort level in words: "low" "Low", "medium" "Medium", "high" "High",
// "xhigh" "Extra high", "max" "Max"; any other level unchanged.
std::string aiEffortName(std::string_view effort);
}  // namespace General

// Powers an HTML file app may be given.
namespace Power {
// A power key in words ("files" is "picked folders and files", a service
// "service:<name>" its name in quotes); a key not known here unchanged.
std::string name(std::string_view power);
}  // namespace Power

// The Apps pane: an app's activity log, what runs now, and what an app may
// ask for.
namespace Apps {
// line, then " · " and the time when there is one.
std::string activityTimed(std::string_view line, std::string_view time);
// The command, then " · " and the duration when there is one.
std::string runningCommandRow(std::string_view command, std::string_view duration);
// "Running in the menu bar", with " · " and the duration when there is one.
std::string runningMenuBarRow(std::string_view duration);
// "Background service", with " · " and the duration when there is one.
std::string runningServiceRow(std::string_view duration);
// "Asking <engine>…" ("AI" without one), with the duration as above.
std::string runningAIRow(std::string_view engine, std::string_view duration);
// "Asking <engine> about <folder>…", with the duration as above.
std::string runningAskFolderRow(std::string_view engine, std::string_view folder, std::string_view duration);
// A grant that holds while the file stays the person's: "Allowed keeping
// <item> while this HTML file stays yours", or without an item "Allowed
// <power in words> while ..." ("full access" for "full-access").
std::string activityFollowGrant(std::string_view power, std::string_view item);
// "Allowed keeping <item>", or without an item "Allowed <power in words>".
std::string activityGrant(std::string_view power, std::string_view item);
// "Turned off Ask AI" for "ai", else "Chose Never for <power in words>".
std::string activityNever(std::string_view power);
// "Removed access to <item>", or without an item "Removed permission for
// <power in words>".
std::string activityRevoke(std::string_view power, std::string_view item);
// "<folder>: 2 reads, 1 write, 3 items moved to the Trash", each count only
// when at least 1; empty when every count is below 1.
std::string activityFiles(std::string_view folder, int64_t reads, int64_t writes, int64_t trashed);
// "Asked <engine>" ("AI" without one), then " about <folder>" when there
// is a folder, else " about 1 file" or " about <n> files" (nothing for
// fewer than one); then after " · " the duration when there is one, and how
// it ended ("answered", "stopped", "too long", "no valid JSON reply", else
// "failed").
std::string activityAI(std::string_view engine, std::string_view duration, std::string_view end,
                       std::string_view folder, int64_t files);
// "1 clipboard read", "<count> clipboard reads".
std::string activityClipboardReads(int64_t count);
// How a command ended ("<command> exited with code 1", "... timed out",
// ...; "Command" without one), then " · " and the duration when there is
// one. exitCode: 0 when absent.
std::string activityCommandEnd(std::string_view end, std::optional<int64_t> exitCode, std::string_view duration,
                               std::string_view command);
// "May ask for: ..." for a power an app declares; none for a power not
// listed to the person.
std::optional<std::string> mayAskLine(std::string_view power);
}  // namespace Apps

// The status menu.
namespace Menu {
// "Restart to update to <version>".
std::string restartToUpdate(std::string_view version);
// "Fernwick <version>".
std::string version(std::string_view version);
// "Needs you (<count>)".
std::string needsYou(int64_t count);
inline constexpr std::string_view installApp = "Install an app\u2026";
inline constexpr std::string_view noRecent = "No recent HTML files";
inline constexpr std::string_view recoveredChanges = "Recovered changes\u2026";
inline constexpr std::string_view settings = "Settings\u2026";
inline constexpr std::string_view checkForUpdates = "Check for updates\u2026";
inline constexpr std::string_view quit = "Quit Fernwick";
}  // namespace Menu

// The menu-bar panel.
namespace Panel {
// "Syncing paused"; "Syncing 3 files… · @ann" while files move; else
// "Up to date · @ann".
std::string syncLine(const model::SyncState& sync);
inline constexpr std::string_view pauseSyncing = "Pause syncing";
inline constexpr std::string_view resumeSyncing = "Resume syncing";
inline constexpr std::string_view openDashboard = "Open dashboard";
inline constexpr std::string_view openAFile = "Open a file\u2026";
inline constexpr std::string_view recentDocuments = "Recent HTML files";
}  // namespace Panel

// Software updates.
namespace Updates {
inline constexpr std::string_view checking = "Checking for updates\u2026";
// "Downloading Fernwick <version>…".
std::string downloading(std::string_view version);
}  // namespace Updates

// Notes of the app running on sample data.
namespace Preview {
// "Build 1: this would open <name> in your browser."
std::string wouldOpen(std::string_view name);
}  // namespace Preview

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

// The severity levels shown as pills.
namespace Levels {
inline constexpr std::string_view trusted = "Trusted";
inline constexpr std::string_view served = "Served";
inline constexpr std::string_view synced = "Synced";
inline constexpr std::string_view warning = "Warning";
inline constexpr std::string_view error = "Error";
}  // namespace Levels

// Screens shown only in previews of the app's look.
namespace Preview {
// The page that shows every control of the kit once.
namespace Gallery {
inline constexpr std::string_view title = "Components";
inline constexpr std::string_view path = "~/Wisp/Example";
inline constexpr std::string_view note = "Build 1: every Tessel control on one page.";
inline constexpr std::string_view cards = "Cards";
inline constexpr std::string_view plainRowTitle = "A plain row";
inline constexpr std::string_view plainRowSubtitle = "The subtitle sits under the title, and pills sit between them.";
inline constexpr std::string_view rowTitle = "Journal folder";
inline constexpr std::string_view rowSubtitle = "Inside Notes";
inline constexpr std::string_view switchTitle = "Serve this folder";
inline constexpr std::string_view switchSubtitle = "Reachable at http://notes.fernwick.localhost:1212/";
inline constexpr std::string_view badgeTitle = "Waiting requests";
inline constexpr std::string_view warnCardTitle = "This folder is not synced";
inline constexpr std::string_view warnCardSubtitle = "Changes stay on this computer until sync finishes.";
inline constexpr std::string_view errCardTitle = "Five HTML files are waiting";
inline constexpr std::string_view errCardSubtitle = "Open the dashboard to see what needs you.";
inline constexpr std::string_view buttons = "Buttons";
inline constexpr std::string_view plainButton = "Plain";
inline constexpr std::string_view largeButton = "Large";
inline constexpr std::string_view primaryButton = "Primary";
inline constexpr std::string_view dangerButton = "Delete folder";
inline constexpr std::string_view withSymbol = "Add folder";
inline constexpr std::string_view openDashboard = "Open dashboard";
inline constexpr std::string_view pills = "Pills";
inline constexpr std::string_view squircles = "Squircles";
inline constexpr std::string_view statusDots = "Status dots";
inline constexpr std::string_view segmented = "Segmented";
inline constexpr std::string_view segmentAll = "All";
inline constexpr std::string_view segmentNeedsYou = "Needs you";
inline constexpr std::string_view segmentSynced = "Synced";
inline constexpr std::string_view input = "Search HTML files";
inline constexpr std::string_view inputValue = "todo.fernwick";
inline constexpr std::string_view nesting = "Nested frames";
inline constexpr std::string_view outerFrame = "Notes";
inline constexpr std::string_view midFrame = "Journal";
inline constexpr std::string_view innerFrame = "Today";
inline constexpr std::string_view links = "Links";
inline constexpr std::string_view link = "Open the dashboard";
inline constexpr std::string_view dangerLink = "Remove this folder";
inline constexpr std::string_view back = "Back button";
}  // namespace Gallery
}  // namespace Preview

// Texts of the sheet models (added for the folder, port, connect, team,
// trust and name sheets).
namespace Advanced {
inline constexpr std::string_view changePortAction = "Change port";
}  // namespace Advanced

namespace Updates {
inline constexpr std::string_view restartAnyway = "Restart anyway";
}  // namespace Updates

namespace TeamSetup {
inline constexpr std::string_view firstDownloadDiskFull =
    "There isn't enough free space on this computer. Free up space, then try Set up again.";
inline constexpr std::string_view firstDownloadOffline =
    "Fernwick couldn't reach Corvanta. Check your connection, then try Set up again.";
inline constexpr std::string_view firstDownloadUnfinished =
    "The first download didn't finish, so nothing is syncing yet. Try Set up again.";
// Why a first download failed, by the folder's set-up failure reason:
// "disk-full" and "offline" have their own texts, any other reason or none
// the unfinished one.
std::string_view firstDownloadFailed(const std::optional<std::string>& reason);
}  // namespace TeamSetup

namespace TrustSheet {
inline constexpr std::string_view trustWithNewAddress = "Trust with new address";
// "Trust <name>".
std::string trust(std::string_view name);
// "<name> is inside <outer>. Its HTML files get a new address, and nothing
// they stored in your browser moves with them."
std::string newAddressWarning(std::string_view name, std::string_view outer);
}  // namespace TrustSheet

namespace CustomCommand {
inline constexpr std::string_view couldNotSave = "That command could not be saved.";
}  // namespace CustomCommand

namespace YourName {
inline constexpr std::string_view changeNote = "Build 1: this would open your Corvanta profile.";
}  // namespace YourName

}  // namespace fernwick::app::strings
