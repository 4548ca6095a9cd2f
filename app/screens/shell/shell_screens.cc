#include "app/screens/shell/shell_screens.h"

#include "app/model/raw_values.h"
#include "app/screens/shell/alert_samples.h"

namespace fernwick::app::screens {

void addShellScreens(ScreenCatalog& catalog) {
  catalog.add({.id = "welcome", .module = "Fernwick.Shell", .type = "WelcomeView", .width = 560, .height = 190});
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
