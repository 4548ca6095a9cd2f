#include "app/screens/apps/apps_screens.h"

#include "app/screens/apps/app_page_fixtures.h"
#include "app/screens/apps/apps_fixtures.h"
#include "lib/json/writer.h"

namespace fernwick::app::screens {
namespace {

// The sample host's clock when it starts (its FakeClock's start).
constexpr std::string_view kSampleNow = "2024-01-02T03:04:05Z";

ScreenEntry appsEntry(std::string id, std::function<void(model::HostSnapshot&)> fixture) {
  const model::SettingsRoute route = model::SettingsRoute::pane(model::SettingsPane::apps);
  return {.id = std::move(id),
          .module = "Fernwick.Settings",
          .type = "SettingsView",
          .width = 840,
          .height = 900,
          .texts = {{"pinned", json::Write(route.ToJSON()).value_or("")}},
          .persona = model::Persona::servedFolder,
          .fixture = std::move(fixture)};
}

}  // namespace

void addAppsScreens(ScreenCatalog& catalog) {
  catalog.add(appsEntry("settings.apps", nullptr));
  catalog.add(appsEntry("settings.apps.running", [](model::HostSnapshot& s) { AppsRunningFixture(s, kSampleNow); }));
  catalog.add(appsEntry("settings.apps.grants", AppsGrantsFixture));
  catalog.add(appsEntry("settings.apps.services", AppsServicesFixture));
  // The page of the persona's first app.
  ScreenEntry page = appsEntry("settings.app", nullptr);
  page.texts = {{"pinned", json::Write(model::SettingsRoute::app("focus-timer").ToJSON()).value_or("")}};
  catalog.add(std::move(page));
}

}  // namespace fernwick::app::screens
