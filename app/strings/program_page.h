// Texts of one program's page that need their arguments.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::ProgramPage {

// "Remove all access to <program>?"
std::string removeAllTitle(std::string_view program);
// "<path> · ready · HTML files ask for it as “<name>”", with "file missing"
// in place of "ready" when the file is not ready.
std::string pathLine(std::string_view path, bool ready, std::string_view name);

}  // namespace fernwick::app::strings::ProgramPage
