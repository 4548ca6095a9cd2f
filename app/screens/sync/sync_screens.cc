#include "app/screens/sync/sync_screens.h"

#include "app/sample/sample_data.h"

namespace fernwick::app::screens {
namespace {

// The team folder of syncedWithTeams that is not on this computer yet.
constexpr std::string_view kSampleTeam = "marketing";

ScreenEntry sheetEntry(std::string id, int height, model::PreviewSheet sheet) {
  return {.id = std::move(id),
          .module = "Fernwick.Settings",
          .type = "SettingsSheetView",
          .width = 460,
          .height = height,
          .sheet = std::move(sheet),
          .persona = model::Persona::syncedWithTeams};
}

}  // namespace

void addSyncScreens(ScreenCatalog& catalog) {
  catalog.add(sheetEntry("sheet.connect", 330, model::PreviewSheet::connect()));
  // The sample form as a key of the wrong form leaves it: the sheet alone,
  // told to start refused.
  catalog.add({.id = "sheet.connect.refused",
               .module = "Fernwick.Sync",
               .type = "ConnectSheet",
               .width = 460,
               .height = 350,
               .texts = {{"start", "refused"}},
               .persona = model::Persona::syncedWithTeams});
  catalog.add(sheetEntry("sheet.account-folder", 300,
                         model::PreviewSheet::accountFolder(std::string(sample::SampleData::username))));
  // The sample download as Set up starts it: --at moves through its frames.
  catalog.add({.id = "sheet.team-setup",
               .module = "Fernwick.Sync",
               .type = "TeamSetupSheet",
               .width = 460,
               .height = 330,
               .sheet = model::PreviewSheet::teamSetup(std::string(kSampleTeam)),
               .texts = {{"start", "setUp"}},
               .persona = model::Persona::syncedWithTeams});
}

}  // namespace fernwick::app::screens
