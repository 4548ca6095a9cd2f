// The route table over snapshots: which panes the sidebar lists, where a
// route lands (General for a pane the core does not offer, a page's pane
// for a folder or app the snapshot lacks), the badges, and each sheet's
// view.
#include "app/screens/settings/settings_routes.h"

#include <gtest/gtest.h>

#include <map>

#include "app/model/snapshot_testing.h"

namespace fernwick::app::screens {
namespace {

using model::HostSnapshot;
using model::SettingsPane;
using model::SettingsRoute;
namespace R = SettingsRoutes;

HostSnapshot withCan(std::map<std::string, bool> can, bool sample = false) {
  HostSnapshot s;
  s.host.can = std::move(can);
  s.isSample = sample;
  s.folders.push_back(model::testing::FolderOf("f1", "Notes"));
  s.installedApps.emplace_back();
  s.installedApps.back().id = "a1";
  s.installedApps.back().name = "Timer";
  return s;
}

std::vector<std::string> titles(const HostSnapshot& s) {
  std::vector<std::string> out;
  for (const R::Row& r : R::rows(s)) out.emplace_back(r.title);
  return out;
}

const std::vector<std::string> kAll{"General", "Folders", "Apps", "Sync", "AI Editing", "Updates", "Advanced"};

TEST(SettingsRoutes, PanesTheCoreDoesNotOfferAreLeftOutAndTheirRoutesShowGeneral) {
  struct Case {
    const char* name;
    std::map<std::string, bool> can;
    bool sample;
    std::vector<std::string> rows;
    std::vector<std::pair<SettingsRoute, R::Shown>> routes;
  };
  const R::Shown general{SettingsRoute::pane(SettingsPane::general), SettingsPane::general, "GeneralPane", ""};
  const R::Shown sync{SettingsRoute::pane(SettingsPane::sync), SettingsPane::sync, "SyncPane", ""};
  const R::Shown appPage{SettingsRoute::app("a1"), SettingsPane::apps, "AppPage", "a1"};
  const std::vector<std::string> noApps{"General", "Folders", "Sync", "AI Editing", "Updates", "Advanced"};
  const std::vector<std::string> noSync{"General", "Folders", "Apps", "AI Editing", "Updates", "Advanced"};
  const std::vector<Case> cases{
      {"empty map", {}, false, kAll, {{SettingsRoute::app("a1"), appPage}, {SettingsRoute::pane(SettingsPane::sync), sync}}},
      {"apps refused",
       {{"app.open", false}},
       false,
       noApps,
       {{SettingsRoute::pane(SettingsPane::apps), general}, {SettingsRoute::app("a1"), general}}},
      {"connect refused alone", {{"sync.connect", false}}, false, kAll, {{SettingsRoute::pane(SettingsPane::sync), sync}}},
      {"both sync actions refused",
       {{"sync.connect", false}, {"sync.disconnect", false}},
       false,
       noSync,
       {{SettingsRoute::pane(SettingsPane::sync), general}}},
      {"sample, everything refused",
       {{"app.open", false}, {"sync.connect", false}, {"sync.disconnect", false}},
       true,
       kAll,
       {{SettingsRoute::app("a1"), appPage}, {SettingsRoute::pane(SettingsPane::sync), sync}}},
  };
  for (const Case& c : cases) {
    const HostSnapshot s = withCan(c.can, c.sample);
    EXPECT_EQ(titles(s), c.rows) << c.name;
    for (const auto& [route, shown] : c.routes) EXPECT_EQ(R::show(route, s), shown) << c.name;
  }
}

TEST(SettingsRoutes, PagesOfWhatTheSnapshotLacksShowTheirPane) {
  const HostSnapshot s = withCan({});
  const R::Shown folders{SettingsRoute::pane(SettingsPane::folders), SettingsPane::folders, "FoldersPane", ""};
  const R::Shown apps{SettingsRoute::pane(SettingsPane::apps), SettingsPane::apps, "AppsPane", ""};
  EXPECT_EQ(R::show(SettingsRoute::folder("gone"), s), folders);
  EXPECT_EQ(R::show(SettingsRoute::folderHistory("gone"), s), folders);
  EXPECT_EQ(R::show(SettingsRoute::app("gone"), s), apps);
  EXPECT_EQ(R::show(SettingsRoute::folder("f1"), s),
            (R::Shown{SettingsRoute::folder("f1"), SettingsPane::folders, "FolderPage", "f1"}));
  EXPECT_EQ(R::show(SettingsRoute::folderHistory("f1"), s),
            (R::Shown{SettingsRoute::folderHistory("f1"), SettingsPane::folders, "FolderHistoryPage", "f1"}));
  for (SettingsPane p : model::AllCases<SettingsPane>()) {
    const R::Shown shown = R::show(SettingsRoute::pane(p), s);
    EXPECT_EQ(shown.active, p);
    EXPECT_EQ(shown.view, R::paneView(p));
  }
  EXPECT_EQ(R::paneView(SettingsPane::aiEditing), "AIEditingPane");
}

TEST(SettingsRoutes, BadgesCountTheCoresPerPaneNumbersElseTheWaitingItems) {
  HostSnapshot s = withCan({});
  s.hostCounts = model::WaitCounts{.total = 3, .byPane = {{"folders", 3}, {"sync", 0}}};
  s.waiting.push_back({.id = "w1", .kind = model::WaitingItem::Kind::syncKeyRefused});
  std::map<SettingsPane, std::optional<int64_t>> badges;
  for (const R::Row& r : R::rows(s)) badges[r.pane] = r.badge;
  EXPECT_EQ(badges[SettingsPane::folders], 3);
  EXPECT_EQ(badges[SettingsPane::sync], std::nullopt);  // the core's 0 wins over the item
  EXPECT_EQ(badges[SettingsPane::general], std::nullopt);

  s.hostCounts.reset();
  EXPECT_EQ(R::badgeCount(SettingsPane::sync, s), 1);
  EXPECT_EQ(R::badgeCount(SettingsPane::folders, s), std::nullopt);
  // The rows carry their tiles.
  const std::vector<R::Row> rows = R::rows(s);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[4].symbol, "sparkles");
  EXPECT_EQ(rows[4].tint, "plum");
  EXPECT_EQ(rows[2].symbol, "app.badge");
}

TEST(SettingsRoutes, EachSheetHasItsView) {
  using S = model::PreviewSheet;
  const std::vector<std::pair<S, std::string_view>> cases{
      {S::trustFolder("n", "/p"), "TrustSheet"},      {S::accountFolder("u"), "AccountFolderSheet"},
      {S::teamSetup("f"), "TeamSetupSheet"},          {S::relinkFolder("f", "/p"), "FolderRelinkSheet"},
      {S::merge("c"), "MergeSheet"},                  {S::addFolder("/p", "s"), "AddFolderSheet"},
      {S::connect(), "ConnectSheet"},                 {S::customCommand(), "CustomCommandSheet"},
      {S::changePort(), "ChangePortSheet"},           {S::moveFromLocal(), "MoveSheet"},
      {S::movedFromLocal(), "MovedSheet"}};
  for (const auto& [sheet, view] : cases) EXPECT_EQ(R::sheetView(sheet), view) << sheet.id();
}

}  // namespace
}  // namespace fernwick::app::screens
