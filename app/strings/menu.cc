#include "app/strings/menu.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Menu {

std::string needsYou(int64_t count) { return Cat({"Needs you (", Num(count), ")"}); }

std::string version(std::string_view version) { return Cat({"Fernwick ", version}); }

std::string restartToUpdate(std::string_view version) { return Cat({"Restart to update to ", version}); }

}  // namespace fernwick::app::strings::Menu
