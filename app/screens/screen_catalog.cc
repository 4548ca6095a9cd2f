#include "app/screens/screen_catalog.h"

#include "app/screens/shell/alert_samples.h"

namespace fernwick::app::screens {

void ScreenCatalog::add(ScreenEntry entry) {
  for (ScreenEntry& e : entries_)
    if (e.id == entry.id) {
      e = std::move(entry);
      return;
    }
  entries_.push_back(std::move(entry));
}

const ScreenEntry* ScreenCatalog::find(std::string_view id) const {
  for (const ScreenEntry& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

void addKitScreens(ScreenCatalog& catalog) {
  catalog.add({.id = "components",
               .module = "Tessel",
               .type = "ComponentGallery",
               .width = 560,
               .height = 720,
               .takesModel = false});
  catalog.add({.id = "components.second",
               .module = "Tessel",
               .type = "ComponentGallery2",
               .width = 560,
               .height = 720,
               .takesModel = false});
}

void addAlertScreens(ScreenCatalog& catalog) {
  for (const std::string& op : AlertSampleOperations()) {
    catalog.add({.id = "alert." + op,
                 .module = "Fernwick.Shell",
                 .type = "AlertScreen",
                 .width = 410,
                 .height = 320,
                 .takesModel = false,
                 .properties = {{"operation", op}}});
  }
}

ScreenCatalog allScreens() {
  ScreenCatalog catalog;
  addKitScreens(catalog);
  addAlertScreens(catalog);
  return catalog;
}

}  // namespace fernwick::app::screens
