#include "app/strings/add_folder_sheet.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::AddFolderSheet {

std::string title(std::string_view folder) { return Cat({"Add ", folder, "?"}); }

}  // namespace fernwick::app::strings::AddFolderSheet
