// Where an installed app's launcher and window data live on Linux, and the
// program its desktop entry starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::pageapps {

// $XDG_DATA_HOME when absolute, else home/.local/share.
std::string DataHome(std::string_view home);
// DataHome/applications.
std::string DesktopAppsFolder(std::string_view home);
// DataHome/icons/hicolor/256x256/apps/fernwick-pageapp-<id>.png.
std::string DesktopIconPath(std::string_view home, std::string_view id);
// DataHome/fernwick-apps/<id> and ($XDG_CACHE_HOME or home/.cache)/fernwick-apps/<id>.
std::vector<std::string> WindowDataDirs(std::string_view home, std::string_view id);
// The data an app's window leaves outside its entry, which uninstalling
// removes: the two window folders, then the icon.
std::vector<std::string> LinuxDataPaths(std::string_view home, std::string_view id);

// The program a desktop entry should start for the running program at
// `self`: the AppImage file when the program runs from inside a mounted one
// ($APPIMAGE and $APPDIR absolute, self under $APPDIR, $APPIMAGE a plain
// file), else self.
std::string HostProgram(std::string_view self);

}  // namespace fernwick::pageapps
