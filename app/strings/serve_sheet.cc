#include "app/strings/serve_sheet.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::ServeSheet {

std::string alreadyServed(std::string_view name) { return Cat({name, " is already served."}); }

std::string insideServed(std::string_view name) {
  return Cat({"This is inside ", name, ", which is already served."});
}

}  // namespace fernwick::app::strings::ServeSheet
