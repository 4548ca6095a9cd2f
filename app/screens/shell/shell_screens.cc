#include "app/screens/shell/shell_screens.h"

#include <tuple>

#include "app/model/raw_values.h"
#include "app/screens/shell/alert_samples.h"
#include "app/strings/texts.h"

namespace fernwick::app::screens {

void addShellScreens(ScreenCatalog& catalog) {
  for (model::ProgramRequest::Kind kind : model::AllCases<model::ProgramRequest::Kind>())
    catalog.add({.id = "request." + std::string(model::RawValue(kind)),
                 .module = "Fernwick.Request",
                 .type = "RequestView",
                 .width = 460,
                 .height = 300,
                 .request = kind});
  addPageQuestionScreens(catalog);
  // A question that has gone: the ended notice.
  catalog.add({.id = "request.ended", .module = "Fernwick.Request", .type = "RequestView", .width = 460, .height = 110});
  // The questions of installed apps and of service callers at the height of
  // their contents, and a code change with what changed shown.
  using Kind = model::ProgramRequest::Kind;
  for (auto [kind, height] : {std::pair{Kind::installApp, 340}, std::pair{Kind::appPower, 350},
                              std::pair{Kind::appCodeChange, 320}, std::pair{Kind::appFullAccess, 380},
                              std::pair{Kind::appUnpinned, 410}, std::pair{Kind::serviceCaller, 380}})
    catalog.add({.id = "request." + std::string(model::RawValue(kind)),
                 .module = "Fernwick.Request",
                 .type = "RequestView",
                 .width = 460,
                 .height = height,
                 .request = kind});
  catalog.add({.id = "request.appCodeChange.diff",
               .module = "Fernwick.Request",
               .type = "RequestView",
               .width = 460,
               .height = 370,
               .request = Kind::appCodeChange,
               .texts = {{"open", "diff"}}});
  // The in-app web window's find bar over a page, its search matching
  // nothing (module Fernwick.Web, app/webwindow).
  catalog.add({.id = "web.find",
               .module = "Fernwick.Web",
               .type = "FindScreen",
               .width = 720,
               .height = 300,
               .takesModel = false,
               .texts = {{"findText", "zzz"}, {"status", std::string(strings::SafariWindow::findNone)}}});
  // A page's own alert, confirm and prompt in an in-app web window.
  for (auto [kind, message, height] :
       {std::tuple{"alert", "Your notes were saved.", 190}, std::tuple{"confirm", "Delete every note?", 190},
        std::tuple{"prompt", "Name of the new note?", 224}})
    catalog.add({.id = std::string("web.panel.") + kind,
                 .module = "Fernwick.Web",
                 .type = "PagePanelContent",
                 .width = 410,
                 .height = height,
                 .takesModel = false,
                 .texts = {{"kind", kind}, {"message", message}, {"text", kind == std::string("prompt") ? "Ideas" : ""}}});
  for (const std::string& op : AlertSampleOperations())
    catalog.add({.id = "alert." + op,
                 .module = "Fernwick.Shell",
                 .type = "AlertScreen",
                 .width = 410,
                 .height = 320,
                 .takesModel = false,
                 .texts = {{"operation", op}}});
}

}  // namespace fernwick::app::screens
