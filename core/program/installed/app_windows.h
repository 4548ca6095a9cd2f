// App windows the core opens again, and what it tells the person when a
// window could not be shown.
//
// An app whose limits change (the danger switch, an app becoming the
// person's own) has its window asked to quit and the app opened anew. Before
// a restart the window children are ended; those that ended cleanly are
// listed in app-windows-reopen.json in the configuration folder, and the
// next core (or this one, when the restart is called off) opens them again.
//
// app-windows-reopen.json: a JSON array of install ids in ascending byte
// order without repeats, written compactly (no final line feed), mode 0600.
// It is read once and removed, and counts only when written in the last
// 300 s; at most its first 32 ids are opened.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace fernwick::installed {

inline constexpr char kReopenFile[] = "app-windows-reopen.json";
inline constexpr std::chrono::seconds kReopenFresh{300};
inline constexpr size_t kMaxReopen = 32;
// How long the window children have, all together, to end.
inline constexpr std::chrono::seconds kEndWindowsWait{3};
// How long a window asked to quit for a reopen has.
inline constexpr std::chrono::seconds kReopenWait{60};

// The reopen list's bytes for ids (sorted, repeats dropped).
std::string EncodeReopenList(std::vector<std::string> ids);
// The ids of a reopen list's bytes; none unless they are a JSON array of
// texts.
std::optional<std::vector<std::string>> DecodeReopenList(std::string_view text);

// Ends the window children that were not asked to end before (at shutdown
// and before a restart). While a restart is under way (a.updating) the ids
// of those that ended with status 0 join the reopen list.
void EndAppWindows(hoststate::App& a);
// Opens the windows of a fresh reopen list again, logging "HTML file apps:
// could not reopen <name>: <error>" for each that failed; the list is
// removed whatever it held.
void ReopenAppWindows(hoststate::App& a);
// Asks the app's open window to quit and opens the app again once it ended
// (on a task of its own; reason goes into the failure line). Nothing
// without an open window, or while a reopen of that window waits. A window
// still open after kReopenWait stays; unless the app is the person's own,
// its commands end "apps-off" and it loses what it shows outside its window.
void ReopenAppWindow(hoststate::App& a, const std::string& reason, const pageapps::Record& r,
                     std::chrono::milliseconds wait = kReopenWait);
// A window child of the app ended with code: 3 (the build has no window
// program) and 4 (no desktop display) tell the person why no window came.
void AppWindowEnded(hoststate::App& a, const std::string& id, int code);

// The notice of a window child that ended with code, as the person reads it
// ("" for codes that need none).
inline constexpr char kNoWindowTitle[] = "Fernwick can't open this HTML file app";
std::string NoWindowText(int code);

}  // namespace fernwick::installed
