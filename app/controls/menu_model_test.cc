#include "app/controls/menu_model.h"

#include <gtest/gtest.h>

#include "app/coding/document.h"

namespace fernwick::app::controls {
namespace {

using Texts = std::vector<std::string>;

Texts RowIds(const std::vector<MenuRow>& rows) {
  Texts out;
  for (const MenuRow& r : rows) out.push_back(r.id);
  return out;
}

const MenuRow* RowOf(const std::vector<MenuRow>& rows, std::string_view id) {
  for (const MenuRow& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

Texts NumberedIds(std::string prefix, int n) {
  Texts out;
  for (int i = 1; i <= n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(MenuModel, AnEmptySnapshotsMenu) {
  const std::vector<MenuRow> rows = MenuModel::rows(MenuInput(model::HostSnapshot{}), MenuUpdatePhase{});
  EXPECT_EQ(RowIds(rows), (Texts{"status", "-", "openDashboard", "openFile", "installApp", "recent", "-", "settings",
                               "checkForUpdates", "-", "quit"}));
  EXPECT_EQ(rows[0], (MenuRow{"status", "version", false, std::nullopt}));
  EXPECT_EQ(RowOf(rows, "recent")->children, (std::vector<MenuRow>{{"noRecent", std::nullopt, false, std::nullopt}}));
  EXPECT_TRUE(RowOf(rows, "checkForUpdates")->enabled);
  for (const MenuRow& r : rows) {
    if (r.id == "-") {
      EXPECT_EQ(r, (MenuRow{"-", std::nullopt, false, std::nullopt}));
    }
    if (r.id != "status") {
      EXPECT_FALSE(r.kind) << r.id;
    }
    if (r.id != "recent") {
      EXPECT_FALSE(r.children) << r.id;
    }
  }

  model::HostSnapshot noApps;
  noApps.preferences.pageApps = false;
  EXPECT_EQ(RowIds(MenuModel::rows(MenuInput(noApps), MenuUpdatePhase{})),
            (Texts{"status", "-", "openDashboard", "openFile", "recent", "-", "settings", "checkForUpdates", "-",
                 "quit"}));
}

TEST(MenuModel, SnapshotFactsShapeTheRows) {
  model::HostSnapshot s;
  s.sync.connected = true;
  s.host.can = {{"app.install", false}};
  s.recoveredChanges = 2;
  for (int i = 1; i <= 10; ++i) s.waiting.push_back({.id = "w" + std::to_string(i), .title = "t"});
  for (int i = 1; i <= 9; ++i) s.documents.push_back({.id = "d" + std::to_string(i)});
  const MenuInput input(s);
  EXPECT_TRUE(input.canPause);
  EXPECT_FALSE(input.canInstallApp);
  EXPECT_EQ(input.waitingTotal, 10);

  const std::vector<MenuRow> rows = MenuModel::rows(input, MenuUpdatePhase{});
  EXPECT_EQ(RowIds(rows), (Texts{"status", "-", "syncLine", "pauseSync", "needsYou", "-", "openDashboard", "openFile",
                               "recent", "recoveredChanges", "-", "settings", "checkForUpdates", "-", "quit"}));
  EXPECT_FALSE(RowOf(rows, "syncLine")->enabled);
  EXPECT_EQ(RowIds(*RowOf(rows, "needsYou")->children), NumberedIds("w", 8));
  EXPECT_EQ(RowIds(*RowOf(rows, "recent")->children), NumberedIds("d", 8));
  for (const MenuRow& child : *RowOf(rows, "needsYou")->children) {
    EXPECT_TRUE(child.enabled);
    EXPECT_FALSE(child.kind || child.children);
  }

  // The core's pause permission off leaves the line alone; a total with no
  // items listed gives no submenu.
  s.host.can["sync.setPaused"] = false;
  s.hostCounts = model::WaitCounts{.total = 3};
  s.waiting.clear();
  EXPECT_EQ(RowIds(MenuModel::rows(MenuInput(s), MenuUpdatePhase{})),
            (Texts{"status", "-", "syncLine", "-", "openDashboard", "openFile", "recent", "recoveredChanges", "-",
                 "settings", "checkForUpdates", "-", "quit"}));
}

TEST(MenuModel, TheUpdatePhaseDecidesTheStatusRow) {
  struct Case {
    MenuUpdatePhase phase;
    std::string kind;
    bool statusEnabled, checkEnabled;
  };
  const Case cases[] = {
      {{.checking = true, .ready = "2.1.0"}, "ready", true, false},
      {{.ready = "2.1.0", .downloading = "2.2"}, "ready", true, false},
      {{.downloading = "2.2"}, "downloading", false, false},
      {{.checking = true}, "checking", false, false},
      {{}, "version", false, true},
  };
  for (const Case& c : cases) {
    const std::vector<MenuRow> rows = MenuModel::rows(MenuInput(), c.phase);
    EXPECT_EQ(rows[0].kind, c.kind);
    EXPECT_EQ(rows[0].enabled, c.statusEnabled) << c.kind;
    EXPECT_EQ(RowOf(rows, "checkForUpdates")->enabled, c.checkEnabled) << c.kind;
  }
}

TEST(MenuModel, JSONForms) {
  const MenuRow row{"recent", std::nullopt, true, std::vector<MenuRow>{{"d1", std::nullopt, true, std::nullopt}}};
  const std::string text = coding::EncodeDocument(row);
  EXPECT_EQ(text, R"({"id":"recent","enabled":true,"children":[{"id":"d1","enabled":true}]})");
  EXPECT_EQ(coding::DecodeDocument<MenuRow>(text), row);
  EXPECT_EQ(coding::DecodeDocument<MenuRow>(R"({"id":"status","kind":"ready","enabled":true})"),
            (MenuRow{"status", "ready", true, std::nullopt}));
  EXPECT_FALSE(coding::DecodeDocument<MenuRow>(R"({"id":"status","kind":"ready"})"));

  EXPECT_EQ(coding::EncodeDocument(MenuUpdatePhase{.ready = "2.1.0"}),
            R"({"checking":false,"ready":"2.1.0","downloading":""})");
  EXPECT_EQ(coding::DecodeDocument<MenuUpdatePhase>(R"({"checking":true,"ready":""})"),
            (MenuUpdatePhase{.checking = true}));
  EXPECT_FALSE(coding::DecodeDocument<MenuUpdatePhase>(R"({"checking":true,"downloading":"2.2"})"));
  EXPECT_FALSE(coding::DecodeDocument<MenuUpdatePhase>(R"({"ready":"","downloading":"2.2"})"));
}

}  // namespace
}  // namespace fernwick::app::controls
