// Taking an installed app away: its window closed, its desktop entry moved
// to the Trash, then everything the core kept for it forgotten. And giving
// an app a new name, which rewrites its desktop entry in place.
#pragma once

#include <chrono>
#include <string>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "lib/base/error.h"

namespace fernwick::installed {

// Error texts the app effects turn into refusal codes.
inline constexpr std::string_view kNoSuchApp = "no such app";
inline constexpr std::string_view kEmptyAppName = "empty app name";
inline constexpr std::string_view kAppNameTaken = "app name taken";
inline constexpr std::string_view kAppStillOpen = "app still open";

// How long a running window is given to quit.
inline constexpr std::chrono::seconds kQuitWait{60};

// Forgets the app: the record goes first, and only once it is gone do the
// site, the address (retired), the power grants and the app's data (its
// folder in config, the window folders, the icon) follow; a failed removal
// of the record is logged and leaves the app whole. With the place of its
// entry in the Trash, the data is held until the entry leaves the Trash.
// The error of Remove.
base::Status ForgetApp(hoststate::App& a, const pageapps::Record& r, const std::string& trashed_launcher = "");

// Uninstalls the app with this install id: its window asked to quit (else
// kAppStillOpen), its entry moved to the Trash when present (a failed move
// is the answer, the app stays), then ForgetApp. The window's own request
// (asked_by_window) asks it nothing: it ends on the answer.
base::Status UninstallApp(hoststate::App& a, const std::string& id, bool asked_by_window = false);

// Renames the app: the wanted name cleaned (kEmptyAppName when nothing is
// left), another app's name in any letter case refused (kAppNameTaken), the
// record stored with the new name and then the entry rewritten in place.
base::Status RenameApp(hoststate::App& a, const std::string& id, const std::string& wanted);

// The refusal code of an error of the operations above.
std::string AppRefusalCode(const base::Error& e);

}  // namespace fernwick::installed
