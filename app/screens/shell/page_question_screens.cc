#include "app/screens/shell/shell_screens.h"

namespace fernwick::app::screens {

void addPageQuestionScreens(ScreenCatalog& catalog) {
  auto entry = [](std::string id, model::ProgramRequest::Kind kind, int height, std::string open = "") {
    ScreenEntry e{.id = std::move(id), .module = "Fernwick.Request", .type = "RequestView", .width = 460,
                  .height = height, .request = kind};
    if (!open.empty()) e.texts = {{"open", std::move(open)}};
    return e;
  };
  using K = model::ProgramRequest::Kind;
  catalog.add(entry("request.found", K::found, 290));
  catalog.add(entry("request.found.more", K::found, 400, "moreOptions"));
  catalog.add(entry("request.noFile", K::noFile, 250));
  catalog.add(entry("request.builtinProgram", K::builtinProgram, 190));
  catalog.add(entry("request.unknownDocument", K::unknownDocument, 320));
  catalog.add(entry("request.claimDocument", K::claimDocument, 360));
  catalog.add(entry("request.claimDocument.diff", K::claimDocument, 420, "diff"));
  catalog.add(entry("request.aiTools", K::aiTools, 290));
}

}  // namespace fernwick::app::screens
