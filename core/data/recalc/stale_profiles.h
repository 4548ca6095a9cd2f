// Profiles of hidden browsers that a crash left behind.
//
// A hidden browser's profile is a "fernwick-recalc-*" folder in the
// temporary folder. A browser ended normally has it removed; when the
// program died, the browser ends with its pipe but the folder stays. A
// folder counts as left behind when its browser's lock ("SingletonLock",
// naming "host-pid") names a process that no longer runs, or when it has no
// lock and is older than a minute (a browser that never started). Profiles
// of browsers still running, in this program or another, are kept.
//
// The browser also makes a folder for its singleton socket beside the
// profile ("org.chromium.Chromium.XXXXXX", which the profile's
// "SingletonSocket" link names) and removes it only when it ends by itself;
// a killed browser leaves it. A profile is removed with that folder.
#pragma once

#include <chrono>
#include <string>

namespace fernwick::recalc {

inline constexpr std::string_view kProfilePrefix = "fernwick-recalc-";

// Removes a profile and the socket folder its link names, when that is a
// browser's socket folder in the profile's own parent folder (never a
// folder elsewhere, another name or a link); whether the profile went.
bool RemoveProfile(const std::string& profile_dir);

// Removes the left-behind profiles in parent ("": the temporary folder);
// returns how many were removed.
int SweepStaleProfiles(const std::string& parent,
                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace fernwick::recalc
