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

// A sheet of its own width over a persona of its own.
ScreenEntry sheetOf(model::PreviewSheet sheet, int width, int height, model::Persona persona) {
  ScreenEntry e = sheetEntry(std::move(sheet), height);
  e.width = width;
  e.persona = persona;
  return e;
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
  catalog.add(sheetOf(model::PreviewSheet::merge("journal"), 460, 230, model::Persona::trustedFolder));
  catalog.add(sheetOf(model::PreviewSheet::relinkFolder("notes", "~/Documents/Notes 2"), 460, 230,
                      model::Persona::servedFolder));
  catalog.add(sheetOf(model::PreviewSheet::moveFromLocal(), 520, 420, model::Persona::localUser));
  catalog.add(sheetOf(model::PreviewSheet::movedFromLocal(), 460, 370, model::Persona::syncedWithTeams));
}

}  // namespace fernwick::app::screens
