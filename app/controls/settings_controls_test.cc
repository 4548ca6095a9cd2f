#include "app/controls/settings_controls.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls {
namespace {

using model::SettingsPane;
using model::SettingsRoute;
using model::WaitingItem;

model::HostSnapshot WithCan(std::map<std::string, bool> can) {
  model::HostSnapshot s;
  s.host.can = std::move(can);
  return s;
}

TEST(SettingsControls, PanesAndWhereAHiddenPanesRouteLands) {
  const model::HostSnapshot open;  // an empty map allows everything
  const model::HostSnapshot oneSyncKey = WithCan({{"sync.connect", false}});
  const model::HostSnapshot noSync = WithCan({{"sync.connect", false}, {"sync.disconnect", false}});
  const model::HostSnapshot noApps = WithCan({{"app.open", false}});
  for (SettingsPane p : model::AllCases<SettingsPane>()) {
    EXPECT_TRUE(SettingsControls::showsPane(p, open));
    EXPECT_TRUE(SettingsControls::showsPane(p, oneSyncKey));
    EXPECT_EQ(SettingsControls::showsPane(p, noSync), p != SettingsPane::sync);
    EXPECT_EQ(SettingsControls::showsPane(p, noApps), p != SettingsPane::apps);
  }

  const SettingsRoute general = SettingsRoute::pane(SettingsPane::general);
  struct Case {
    const char* what;
    SettingsRoute route;
    const model::HostSnapshot& snapshot;
    SettingsRoute want;
  };
  const Case cases[] = {
      {"sync hidden", SettingsRoute::pane(SettingsPane::sync), noSync, general},
      {"sync with one key refused", SettingsRoute::pane(SettingsPane::sync), oneSyncKey,
       SettingsRoute::pane(SettingsPane::sync)},
      {"apps hidden", SettingsRoute::pane(SettingsPane::apps), noApps, general},
      {"an app's page with apps hidden", SettingsRoute::app("a1"), noApps, general},
      {"an app's page with sync hidden", SettingsRoute::app("a1"), noSync, SettingsRoute::app("a1")},
      {"a folder's history never changes", SettingsRoute::folderHistory("f1"), noApps,
       SettingsRoute::folderHistory("f1")},
      {"a folder's page never changes", SettingsRoute::folder("f1"), noSync, SettingsRoute::folder("f1")},
      {"another pane", SettingsRoute::pane(SettingsPane::advanced), noSync,
       SettingsRoute::pane(SettingsPane::advanced)},
  };
  for (const Case& c : cases) EXPECT_EQ(SettingsControls::visibleRoute(c.route, c.snapshot), c.want) << c.what;

  // The sample shows every pane and never falls back.
  model::HostSnapshot sample = WithCan({{"sync.connect", false}, {"sync.disconnect", false}, {"app.open", false}});
  sample.isSample = true;
  EXPECT_TRUE(SettingsControls::showsPane(SettingsPane::sync, sample));
  EXPECT_EQ(SettingsControls::visibleRoute(SettingsRoute::app("a1"), sample), SettingsRoute::app("a1"));
  EXPECT_EQ(SettingsControls::visibleRoute(SettingsRoute::pane(SettingsPane::sync), sample),
            SettingsRoute::pane(SettingsPane::sync));
}

TEST(SettingsControls, WaitingRequestsOfAPane) {
  model::HostSnapshot s;
  s.waiting = {
      {.id = "c", .kind = WaitingItem::Kind::conflict},
      {.id = "r1", .kind = WaitingItem::Kind::programRequest},  // no pane of its own: Folders
      {.id = "r2", .kind = WaitingItem::Kind::programRequest, .hostPane = SettingsPane::apps},
      {.id = "k", .kind = WaitingItem::Kind::syncKeyRefused},
      {.id = "r3", .kind = WaitingItem::Kind::programRequest, .hostPane = SettingsPane::folders},
  };
  auto ids = [&](SettingsPane pane) {
    std::vector<std::string> out;
    for (const WaitingItem& w : SettingsControls::waitingRequests(s, pane)) out.push_back(w.id);
    return out;
  };
  EXPECT_EQ(ids(SettingsPane::folders), (std::vector<std::string>{"r1", "r3"}));
  EXPECT_EQ(ids(SettingsPane::apps), std::vector<std::string>{"r2"});
  EXPECT_TRUE(ids(SettingsPane::sync).empty());
}

TEST(SettingsControls, PortChecks) {
  const std::optional<std::string> problem = "Enter a port number between 1024 and 65535.";
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"1024", std::nullopt},
      {"65535", std::nullopt},
      {" 1024 ", std::nullopt},
      {"\t4545\n", std::nullopt},
      {"\u00a08080\u3000", std::nullopt},     // no-break and ideographic spaces around it
      {"0000000000000001024", std::nullopt},  // leading zeros are the same number
      {"80", problem},
      {"1023", problem},
      {"65536", problem},
      {"+2000", problem},
      {"-2000", problem},
      {"20 00", problem},
      {"2000.0", problem},
      {"", problem},
      {"   ", problem},
      {"12345678901234567890", problem},
      {"\u0664\u0665\u0664\u0665", problem},  // Arabic-Indic 4545
      {"\uff14\uff15\uff14\uff15", problem},  // full-width 4545
      {"4545x", problem},
  };
  for (const auto& [typed, want] : cases) EXPECT_EQ(SettingsControls::portProblem(typed), want) << typed;
}

TEST(SettingsControls, PortAddressAndServiceState) {
  EXPECT_EQ(SettingsControls::port(false, 4545), "4545");
  EXPECT_EQ(SettingsControls::port(true, 4545), "1212");

  const std::pair<const char*, const char*> addresses[] = {
      {"http://fernwick.localhost:4545//", "fernwick.localhost:4545"},
      {"https://fernwick.localhost:4545/", "fernwick.localhost:4545"},
      {"ftp://fernwick.localhost:4545//", "ftp://fernwick.localhost:4545"},
      {"fernwick.localhost:4545", "fernwick.localhost:4545"},
      {"http://http://x/", "http://x"},  // one scheme only
      {"", ""},
  };
  for (const auto& [url, want] : addresses) EXPECT_EQ(SettingsControls::dashboardAddress(url), want) << url;

  const std::pair<const char*, StatusLine> states[] = {
      {"running", {StatusDotKind::green, "Running"}},     {"starting", {StatusDotKind::amber, "Starting"}},
      {"restarting", {StatusDotKind::amber, "Starting"}}, {"failed", {StatusDotKind::red, "Stopped"}},
      {"", {StatusDotKind::muted, "Not running"}},        {"Running", {StatusDotKind::muted, "Not running"}},
  };
  for (const auto& [status, want] : states) EXPECT_EQ(SettingsControls::serviceStatus(status), want) << status;

  EXPECT_TRUE(SettingsControls::offersServiceRestart("failed", true, false));
  EXPECT_FALSE(SettingsControls::offersServiceRestart("failed", true, true));
  EXPECT_FALSE(SettingsControls::offersServiceRestart("failed", false, false));
  EXPECT_FALSE(SettingsControls::offersServiceRestart("running", true, false));
}

TEST(SettingsControls, WhichControlsShow) {
  EXPECT_TRUE(SettingsControls::showsOpenAtLogin(false));
  EXPECT_TRUE(SettingsControls::showsOpenAtLogin(true));
  EXPECT_TRUE(SettingsControls::showsAccountChange(true));
  EXPECT_FALSE(SettingsControls::showsAccountChange(false));
  EXPECT_FALSE(SettingsControls::showsServiceRestart(false));
  EXPECT_TRUE(SettingsControls::showsUpdateControls(true));
  model::SyncState sync;
  EXPECT_FALSE(SettingsControls::showsSyncLog(sync));
  sync.everOn = true;
  EXPECT_TRUE(SettingsControls::showsSyncLog(sync));
  EXPECT_TRUE(SettingsControls::showsSyncLog(true, false));
  EXPECT_FALSE(SettingsControls::showsSyncLog(false, false));
  EXPECT_FALSE(SettingsControls::showsStorageTotals(false));

  model::HostSnapshot s;
  EXPECT_TRUE(SettingsControls::aiEditAllowedDocuments(s).empty());
  s.programs = {{.id = "other", .allowedDocuments = {"~/x.html"}},
                {.id = "ai-edit", .allowedDocuments = {"~/a.html", "~/b.html"}},
                {.id = "ai-edit", .allowedDocuments = {"~/c.html"}}};
  EXPECT_EQ(SettingsControls::aiEditAllowedDocuments(s), (std::vector<std::string>{"~/a.html", "~/b.html"}));
}

}  // namespace
}  // namespace fernwick::app::controls
