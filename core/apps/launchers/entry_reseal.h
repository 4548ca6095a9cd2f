// The pieces of rebuilding an installed app's desktop entry in place: the new
// entry is written beside the present one under a hidden name that no menu
// reads (".<entry name>.reseal"), then the two names are swapped in one step
// (base::RenameExchange), so the menu sees either the old entry or the new
// one, never none. A staged file left by an interrupted rebuild is replaced
// by the next one or removed by RemoveStagedEntry.
#pragma once

#include <string>
#include <string_view>

#include "core/apps/launchers/desktop_entry.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

// Where the rebuilt entry of the entry at path is staged.
std::string StagedEntryPath(const std::string& entry);
// Writes spec's entry at StagedEntryPath(entry) (0644, synced); its path.
base::Result<std::string> StageDesktopEntry(const std::string& entry, const DesktopSpec& spec);
// Removes a staged file left beside entry; whether there was one.
bool RemoveStagedEntry(const std::string& entry);
// The icon the rebuilt entry should name: the present entry's own Icon when
// the person gave it one other than own_icon (the icon the app was
// installed with), else own_icon.
std::string KeepCustomIcon(const std::string& entry, const std::string& own_icon);
// Asks update-desktop-database to refresh folder's cache when that program
// exists; a stale cache only delays the menu.
void RefreshDesktopCache(const std::string& folder);

}  // namespace fernwick::pageapps
