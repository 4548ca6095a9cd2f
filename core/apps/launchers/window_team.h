// The code-signing team that launchers built now require of the window
// library. This system signs no window library (its windows are children of
// the core, started with a one-time secret), so the team is the maker's own
// built-in one, which a launcher carries for the systems that check it.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::pageapps {

// The maker's code-signing team: ten upper-case letters and digits.
inline constexpr std::string_view kMakerTeam = "FW7K2Q9MXL";

// The team of the window library inside the desktop app at app_path: no
// library here carries one, so always kMakerTeam.
std::string WindowLibraryTeam(std::string_view app_path);

}  // namespace fernwick::pageapps
