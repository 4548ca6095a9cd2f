#include "core/apps/launchers/window_team.h"

namespace fernwick::pageapps {

std::string WindowLibraryTeam(std::string_view) { return std::string(kMakerTeam); }

}  // namespace fernwick::pageapps
