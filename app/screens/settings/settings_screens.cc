#include "app/screens/settings/settings_screens.h"

#include <set>
#include <string>

#include "app/model/host_snapshot.h"
#include "app/model/raw_values.h"
#include "app/sample/sample_data.h"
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
  // The Sync pane's situations over a connected persona: the refused key,
  // the account paused, the key kept in a file.
  const std::string syncRoute = json::Write(model::SettingsRoute::pane(model::SettingsPane::sync).ToJSON()).value_or("");
  catalog.add({.id = "settings.sync.key-refused", .module = "Fernwick.Settings", .type = "SettingsView", .width = 840,
               .height = 560, .overlay = model::PreviewOverlay::keyRefused, .texts = {{"pinned", syncRoute}}});
  catalog.add({.id = "settings.sync.paused", .module = "Fernwick.Settings", .type = "SettingsView", .width = 840,
               .height = 560, .texts = {{"pinned", syncRoute}},
               .fixture = [](model::HostSnapshot& s) { s.sync.paused = s.sync.connected; }});
  catalog.add({.id = "settings.sync.key-in-file", .module = "Fernwick.Settings", .type = "SettingsView", .width = 840,
               .height = 560, .texts = {{"pinned", syncRoute}},
               .fixture = [](model::HostSnapshot& s) { s.sync.keyInFile = s.sync.connected; }});
  // Every persona's folders, each on its own page (the Folders pane for a
  // persona without it), and the Folders pane with every folder's details
  // open.
  std::set<std::string> folderIDs;
  for (model::Persona persona : model::AllCases<model::Persona>())
    for (const model::Folder& f : sample::SampleData::snapshot(persona).folders) folderIDs.insert(f.id);
  for (const std::string& id : folderIDs)
    catalog.add({.id = "settings.folder." + id, .module = "Fernwick.Settings", .type = "SettingsView", .width = 840,
                 .height = 560, .texts = {{"pinned", json::Write(model::SettingsRoute::folder(id).ToJSON()).value_or("")}}});
  catalog.add({.id = "settings.folders.open", .module = "Fernwick.Settings", .type = "SettingsView", .width = 840,
               .height = 560,
               .texts = {{"pinned", json::Write(model::SettingsRoute::pane(model::SettingsPane::folders).ToJSON()).value_or("")},
                         {"opensFolders", "*"}}});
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
