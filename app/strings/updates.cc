#include "app/strings/updates.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Updates {

std::string downloading(std::string_view version) { return Cat({"Downloading Fernwick ", version, "\u2026"}); }

}  // namespace fernwick::app::strings::Updates
