#include "app/strings/team_setup.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::TeamSetup {

std::string inside(std::string_view name) { return Cat({"It's inside ", name, "."}); }

}  // namespace fernwick::app::strings::TeamSetup
