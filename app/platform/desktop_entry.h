// Desktop entries as the desktop reads them: the keys of the main group
// ("[Desktop Entry]"), the program an Exec line starts, the quoting of Exec
// arguments and string values when the app writes an entry, and where an
// entry of a given id lives (applications/ of each XDG data folder, a "-"
// in the id also standing for a subfolder).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::app::platform {

// The main group's keys with their values unescaped (\s \n \t \r \\);
// localised keys ("Name[de]") are kept under their full name. Reads at
// most 64 KiB.
std::optional<std::map<std::string, std::string>> ReadDesktopEntry(const std::string& path);

// The first argument of an Exec value (quotes, backslashes and "%%"
// resolved).
std::string ExecProgram(std::string_view exec);
// A string value written back: \\ \n \t \r escaped, a leading space as \s,
// control characters dropped, line breaks as spaces.
std::string EscapeValue(std::string_view value);

// The file of entry id (e.g. "firefox.desktop") in the XDG data folders.
std::optional<std::string> FindDesktopEntry(std::string_view id);

}  // namespace fernwick::app::platform
