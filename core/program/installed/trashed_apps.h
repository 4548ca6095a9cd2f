// Apps whose desktop entry waits in the Trash: their data (the app's folder
// in config, the window's folders, the icon) stays until the entry leaves
// the Trash, so that putting the entry back keeps the app's data. The list
// is "apps/trashed.json" in the configuration folder: a JSON list of
// {"id", "launcher", "since", "paths"}; an empty list removes the file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "lib/base/error.h"

namespace fernwick::installed {

inline constexpr std::string_view kTrashedFile = "trashed.json";

// Appends one app to the list (a missing or unreadable list counts as
// empty); the error of writing it.
base::Status HoldTrashedData(hoststate::App& a, const std::string& id, const std::string& launcher,
                             std::chrono::system_clock::time_point since, const std::vector<std::string>& paths);

// How long data waits for an entry that stays in the Trash.
inline constexpr std::chrono::hours kTrashHold{24 * 30};

// Removes the data of every listed app whose entry is known to be gone from
// the Trash, or that waited longer than kTrashHold, and drops it from the
// list.
void EmptyTrashedApps(hoststate::App& a);
void EmptyTrashedApps(hoststate::App& a, std::chrono::system_clock::time_point now);

// Where the app's desktop entry lies in the home Trash ("" when it is not
// there): a trashed .desktop entry that carries the app's install id.
std::string TrashedLauncher(const std::string& home, const pageapps::Record& r);

}  // namespace fernwick::installed
