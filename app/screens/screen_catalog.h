// The screen catalogue: every screen the app shows, by a stable id, each
// as a QML type of a screen module with the window size it opens at and the
// view state it needs (a settings route, an open sheet, a sample situation
// of the sample host). Screen modules add their entries through a function
// of their own (addKitScreens for the kit's gallery pages); the catalogue
// program shows any entry on the sample host.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/preview_sheet.h"
#include "app/model/screen_enums.h"
#include "app/model/settings_route.h"

namespace fernwick::app::screens {

struct ScreenEntry {
  std::string id;          // "components", "settings.folders", ...
  std::string module;      // the QML module that holds the type: "Tessel"
  std::string type;        // the screen's QML type: "ComponentGallery"
  int width = 0, height = 0;
  // Whether the screen reads the app model, as its property `model` (every
  // screen but the kit's galleries).
  bool takesModel = true;
  std::optional<model::SettingsRoute> route;
  std::optional<model::PreviewSheet> sheet;
  std::optional<model::PreviewOverlay> overlay;
  // Text properties the screen is given, by name ("operation" of an alert).
  std::vector<std::pair<std::string, std::string>> properties;
};

class ScreenCatalog {
 public:
  // Adds entry after the others; a second entry of one id replaces the first
  // in its place.
  void add(ScreenEntry entry);
  const std::vector<ScreenEntry>& entries() const { return entries_; }
  const ScreenEntry* find(std::string_view id) const;

 private:
  std::vector<ScreenEntry> entries_;
};

// The kit's two gallery pages: "components" and "components.second".
void addKitScreens(ScreenCatalog& catalog);

// The app's alerts, one entry "alert.<operation>" each (module
// Fernwick.Shell).
void addAlertScreens(ScreenCatalog& catalog);

// Every screen module's entries, in the order the modules are listed.
ScreenCatalog allScreens();

}  // namespace fernwick::app::screens
