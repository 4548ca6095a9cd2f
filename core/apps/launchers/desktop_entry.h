// The desktop entry of an installed app: "fernwick-pageapp-<id>.desktop" in
// the person's applications folder, which starts "<program> --app <id>".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::pageapps {

inline constexpr std::string_view kDesktopBundlePrefix = "fernwick-pageapp-";
// Entries built as this file writes them; the record's `loader`.
inline constexpr int kDesktopLoader = 1;
// The largest desktop entry read back.
inline constexpr size_t kDesktopEntryMax = 65536;

struct DesktopSpec {
  std::string id;       // the install id
  std::string name;     // the app's name, cleaned by the caller
  std::string program;  // HostProgram of the running program
  std::string icon;     // absolute path of the app's icon (DesktopIconPath)
};

struct DesktopLauncher {
  std::string path;       // the entry's path
  std::string bundle_id;  // "fernwick-pageapp-<id>"
  int loader = kDesktopLoader;
};

// The entry's text.
std::string DesktopEntryText(const DesktopSpec& spec);

// Writes the entry into folder (made when missing) as a 0644 file renamed
// into place, replacing an older entry of the same app, then asks
// update-desktop-database to refresh the folder's cache when that program
// exists. A bad id: "pageapps: bad id %q".
base::Result<DesktopLauncher> WriteDesktopLauncher(const std::string& folder, const DesktopSpec& spec);

// The whole launcher of an app for the person whose home is home: its
// app.json (WriteAppJSON), its icon
// (the PNG bytes, 0644, at DesktopIconPath) and then its entry in
// DesktopAppsFolder, starting program. A failure of either is returned; a
// failed entry leaves no new icon behind.
base::Result<DesktopLauncher> BuildDesktopLauncher(std::string_view home, const std::string& id,
                                                   const std::string& name, const std::string& program,
                                                   std::string_view icon_png);

// The value of key in the "[Desktop Entry]" group of the file at path (a
// plain file, not a link, of at most kDesktopEntryMax bytes); "" otherwise.
std::string DesktopValue(const std::string& path, std::string_view key);
// The install id a desktop entry carries in X-Fernwick-InstallID, or "".
std::string DesktopInstallID(const std::string& path);

// The install id a launcher carries: a desktop entry's (by its extension,
// any letter case); "" for every other kind of launcher, which this system
// does not make.
std::string InstallIDOf(const std::string& path);
// Whether the launcher at path is present and carries id.
bool LauncherOf(const std::string& path, std::string_view id);
// The same, remembering for each entry read the install id it carried: an
// entry whose file (inode, size, modification and change times) is as it
// was is not read again. For lookups made often (the facts of every
// snapshot); at most kKnownEntries are remembered.
inline constexpr size_t kKnownEntries = 4096;
bool KnownLauncherOf(const std::string& path, std::string_view id);
// The data an app's window leaves outside its launcher, by the record's
// bundle id: for "fernwick-pageapp-<id>" the window folders and the icon
// (LinuxDataPaths); none for any other form.
std::vector<std::string> AppDataPaths(std::string_view home, std::string_view bundle_id);

}  // namespace fernwick::pageapps
