// Texts of the Apps pane and an installed app's page that need their
// arguments: running-now rows, recent-activity lines, background services
// and the pages allowed to use them, permission rows and confirmation
// titles. Power keys become their names through Power::name. The static
// texts (strings::Apps::installedTitle, ...) are in the generated table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Apps {

// Rows of the running-now list; each adds " · " and the duration only when
// there is one. An empty engine is "AI".
std::string runningMenuBarRow(std::string_view duration);
std::string runningServiceRow(std::string_view duration);
std::string runningAIRow(std::string_view engine, std::string_view duration);
std::string runningAskFolderRow(std::string_view engine, std::string_view folder, std::string_view duration);
std::string runningCommandRow(std::string_view command, std::string_view duration);
// line, then " · " and the time when there is one.
std::string activityTimed(std::string_view line, std::string_view time);

// Lines of the recent-activity list.
std::string activityCommandStart(std::string_view command);
// How a command ended ("exited", "stopped", "timeout", "revoked", "reload",
// "quit", "code-change", "host-gone"; anything else "ended"), its subject
// the command or "Command", then " · " and the duration when there is one.
std::string activityCommandEnd(std::string_view end, std::optional<int64_t> exitCode, std::string_view duration,
                               std::string_view command);
std::string activityStop(std::string_view kind);
// One Ask AI request: what it was asked about, its duration, then always
// its outcome ("answered", "stopped", "too long", "no valid JSON reply",
// "failed").
std::string activityAI(std::string_view engine, std::string_view duration, std::string_view end,
                       std::string_view folder, int64_t files);
// "<folder>: 1 read, 3 writes, 1 item moved to the Trash", the counts of 1
// or more only; empty when none is.
std::string activityFiles(std::string_view folder, int64_t reads, int64_t writes, int64_t trashed);
// activityFiles for the folder "Full access".
std::string activityFullAccessFiles(int64_t reads, int64_t writes, int64_t trashed);
std::string activityClipboardReads(int64_t count);
std::string activityGrant(std::string_view power, std::string_view item);
std::string activityFollowGrant(std::string_view power, std::string_view item);
std::string activityFullAccessGrant(bool typed, bool follow);
std::string activityAllowedCode(bool follow, bool typed);
std::string activityNever(std::string_view power);
std::string activityRevoke(std::string_view power, std::string_view item);
std::string activityServiceCall(std::string_view caller, std::string_view op);
std::string activityCallerAllowed(std::string_view caller);
std::string activityCallerNever(std::string_view caller);
std::string activityCallerRemoved(std::string_view caller);

// Background services and pages.
std::string serviceCallerFolder(std::string_view folder);
std::string serviceCallerApp(std::string_view app);
std::string serviceCallerFile(std::string_view file);
std::string serviceGrantRemoveTitle(std::string_view caller, std::string_view service);
// The same text as uninstallTitle.
std::string serviceUninstallTitle(std::string_view service);
std::string pageRemoveTitle(std::string_view page);

// Permission rows and notes.
// The power's name with its first character upper-cased, " · Allowed".
std::string smallPowerAllowedRow(std::string_view power);
std::string shortcutAllowedRow(std::string_view shortcut);
std::string fullAccessAllowedRow(bool typed);
std::string neverLine(std::string_view power);
std::string clipboardReadsValue(int64_t count);
// What an app from elsewhere may ask for, by power key; none for a key not
// known here.
std::optional<std::string> mayAskLine(std::string_view power);

// Titles and banners of one app.
std::string renameTitle(std::string_view app);
std::string uninstallTitle(std::string_view app);
std::string revokeAllTitle(std::string_view app);
std::string stopNoticeBanner(std::string_view name, std::string_view command);

}  // namespace fernwick::app::strings::Apps
