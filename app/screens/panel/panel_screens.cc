#include "app/screens/panel/panel_screens.h"

#include "app/strings/notify.h"

namespace fernwick::app::screens {

std::vector<SampleNotice> sampleNotices() {
  using K = model::HostNotice::Kind;
  auto notice = [](std::string id, K kind, std::string name, std::string detail = "") {
    return model::HostNotice{.id = std::move(id),
                             .kind = kind,
                             .name = std::move(name),
                             .detail = std::move(detail)};
  };
  return {
      {notice("conflict", K::conflict, "index.html"), "Design Team"},
      {notice("keyStopped", K::keyStopped, ""), std::nullopt},
      {notice("addedToTeam", K::addedToTeam, "Marketing"), std::nullopt},
      {notice("scriptsNotFixed", K::scriptsNotFixed, "Focus Timer"), std::nullopt},
      {notice("newAppFailed", K::newAppFailed, "Habit Tracker"), std::nullopt},
      {notice("appFirstCommandAfterEdit", K::appFirstCommandAfterEdit, "Focus Timer", "export-csv.py"), std::nullopt},
  };
}

void addPanelScreens(ScreenCatalog& catalog) {
  // The tray's panel, high enough for a persona with five files and
  // questions waiting.
  catalog.add({.id = "panel", .module = "Fernwick.Panel", .type = "PanelView", .width = 340, .height = 600});
  for (const SampleNotice& s : sampleNotices())
    catalog.add({.id = "notice." + s.notice.id,
                 .module = "Fernwick.Panel",
                 .type = "NotificationCard",
                 .width = 340,
                 .height = 176,
                 .takesModel = false,
                 .texts = {{"title", strings::Notify::title(s.notice, s.folder)},
                           {"message", std::string(strings::Notify::body(s.notice))},
                           {"footnote", std::string(strings::Notify::fallbackNoteLive)},
                           {"actionTitle", std::string(strings::Notify::open(s.notice))}}});
}

}  // namespace fernwick::app::screens
