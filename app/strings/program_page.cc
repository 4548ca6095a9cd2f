#include "app/strings/program_page.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::ProgramPage {

std::string removeAllTitle(std::string_view program) { return Cat({"Remove all access to ", program, "?"}); }

std::string pathLine(std::string_view path, bool ready, std::string_view name) {
  return Cat({path, " \u00b7 ", ready ? "ready" : "file missing", " \u00b7 HTML files ask for it as \u201c", name,
              "\u201d"});
}

}  // namespace fernwick::app::strings::ProgramPage
