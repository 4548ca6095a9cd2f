#include "app/screens/settings/settings_screens.h"

#include "app/model/raw_values.h"
#include "lib/json/writer.h"

namespace fernwick::app::screens {

void addSettingsScreens(ScreenCatalog& catalog) {
  for (model::SettingsPane pane : model::AllCases<model::SettingsPane>()) {
    const model::SettingsRoute route = model::SettingsRoute::pane(pane);
    catalog.add({.id = "settings." + std::string(model::RawValue(pane)),
                 .module = "Fernwick.Settings",
                 .type = "SettingsView",
                 .width = 840,
                 .height = 560,
                 .texts = {{"pinned", json::Write(route.ToJSON()).value_or("")}}});
  }
  catalog.add({.id = "sheet.change-port",
               .module = "Fernwick.Settings",
               .type = "SettingsSheetView",
               .width = 460,
               .height = 290,
               .sheet = model::PreviewSheet::changePort()});
  catalog.add({.id = "sheet.custom-command",
               .module = "Fernwick.Settings",
               .type = "SettingsSheetView",
               .width = 460,
               .height = 330,
               .sheet = model::PreviewSheet::customCommand()});
}

}  // namespace fernwick::app::screens
