// Finding a Chromium-family browser for the hidden recalculation.
//
// FERNWICK_RECALC_BROWSER decides first: "none" (any case, spaces around
// it ignored) switches hidden recalculation off, a path names the browser
// (used only when it is an executable file; there is no fallback to the
// search). Without it the installed browsers of the running system are
// tried in a fixed order: Google Chrome, Brave, Microsoft Edge, Chromium.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::recalc {

inline constexpr std::string_view kBrowserEnv = "FERNWICK_RECALC_BROWSER";

// The browser to use, "" when there is none.
std::string FindBrowser();
// The first installed browser of the system named os ("linux", "darwin",
// "windows"); "" when none, or for any other system.
std::string FindInstalledBrowser(std::string_view os);
// The first name the search path resolves, or "".
std::string LookPathAny(const std::vector<std::string>& names);
// LookPathAny, skipping resolved paths inside flatpak's exported programs.
std::string LookPathLinux(const std::vector<std::string>& names);
// True for an existing non-folder with at least one execute bit.
bool IsExecutableFile(const std::string& path);
// The headless switch for the executable: "--headless" for a headless
// shell build, else "--headless=new".
std::string HeadlessFlag(std::string_view exe);
// The folder the temporary profile is made in ("": the system's temporary folder).
std::string ProfileParentDir(std::string_view exe);

}  // namespace fernwick::recalc
