#include "app/screens/folders/folders_screens.h"

#include "lib/json/writer.h"

namespace fernwick::app::screens {
namespace {

ScreenEntry sheetEntry(model::PreviewSheet sheet, int height) {
  return {.id = "sheet." + sheet.id(),
          .module = "Fernwick.Settings",
          .type = "SettingsSheetView",
          .width = 410,
          .height = height,
          .sheet = std::move(sheet),
          .persona = model::Persona::servedFolder};
}

}  // namespace

void addFoldersScreens(ScreenCatalog& catalog) {
  const model::SettingsRoute history = model::SettingsRoute::folderHistory("velmora");
  catalog.add({.id = "settings.history.velmora",
               .module = "Fernwick.Settings",
               .type = "SettingsView",
               .width = 840,
               .height = 560,
               .texts = {{"pinned", json::Write(history.ToJSON()).value_or("")}},
               .persona = model::Persona::syncedWithTeams});
  catalog.add(sheetEntry(model::PreviewSheet::addFolder("~/Projects", "Example\u200BShare"), 330));
  catalog.add(sheetEntry(model::PreviewSheet::trustFolder("Documents", "~/Documents"), 290));
  catalog.add(sheetEntry(model::PreviewSheet::trustFolder("Drafts", "~/Documents/Notes/Drafts"), 380));
  catalog.add(sheetEntry(model::PreviewSheet::trustFolder("Sites", "~/Sites"), 330));
}

}  // namespace fernwick::app::screens
