#include "app/screens/catalog/screen_catalog.h"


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

}  // namespace fernwick::app::screens
