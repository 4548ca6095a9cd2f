// The title of the sheet that adds a folder.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::AddFolderSheet {

// "Add <folder>?"
std::string title(std::string_view folder);

}  // namespace fernwick::app::strings::AddFolderSheet
