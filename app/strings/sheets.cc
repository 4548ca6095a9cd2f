#include "app/strings/sheets.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Sheets {

std::string taken(std::string_view name) { return Cat({"\u201c", name, "\u201d is already taken. Try another name."}); }

}  // namespace fernwick::app::strings::Sheets
