// The screen catalogue: every screen the app shows, by a stable id, each
// as a QML type of a screen module with the window size it opens at and the
// view state it needs (a settings route, an open sheet, a sample situation
// of the sample host). Screen modules add their entries through a function
// of their own (addKitScreens for the kit's gallery pages); the catalogue
// program shows any entry on the sample host.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/host_snapshot.h"
#include "app/model/preview_sheet.h"
#include "app/model/program_request.h"
#include "app/model/screen_enums.h"
#include "app/model/settings_route.h"

namespace fernwick::app::model {
struct HostSnapshot;
}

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
  // A sample question the sample host asks first; the screen is given its
  // waiting item's id as `itemID`.
  std::optional<model::ProgramRequest::Kind> request;
  // Texts the screen is given as properties of those names.
  std::vector<std::pair<std::string, std::string>> texts;
  // The sample host's persona for this screen when the program is told
  // none.
  std::optional<model::Persona> persona;
  // Changes the persona's snapshot into a situation no persona holds (the
  // account paused, say), made after the overlay; none for none.
  std::function<void(model::HostSnapshot&)> fixture;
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

}  // namespace fernwick::app::screens
