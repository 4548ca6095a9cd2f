#include "app/controls/folder_pane_rows.h"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "app/model/snapshot_testing.h"

namespace fernwick::app::controls {
namespace {

using FolderPaneRows::Kind;
using FolderPaneRows::Row;
using model::Folder;
using model::FolderOrigin;

Folder PaneLocal(std::string id, std::optional<std::string> parent = std::nullopt) {
  model::Folder out;
  out.id = id;
  out.name = "Name " + id;
  out.path = "~/" + id;
  out.origin = FolderOrigin::local();
  out.parentID = std::move(parent);
  out.onThisMac = true;
  return out;
}

// Each row as "group:kind:id" with "<" first and ">" last in its card.
std::vector<std::string> PaneShape(const std::vector<Row>& rows) {
  static const char* kinds[] = {"title", "folder", "viewOnly", "blocked", "accessHelp", "access"};
  std::vector<std::string> out;
  for (const Row& r : rows)
    out.push_back(fmt::format("{}{}:{}:{}{}", r.first ? "<" : "", r.group, kinds[static_cast<int>(r.kind)], r.id,
                              r.last ? ">" : ""));
  return out;
}

TEST(FolderPaneRows, TheGroupsAreOneListOfRowsInTheirCards) {
  model::HostSnapshot s;
  s.folders = {PaneLocal("A"), PaneLocal("A1", "A"), PaneLocal("B"), PaneLocal("lost", "gone")};
  s.folders.push_back(model::testing::FolderOf("T", "Crew"));
  s.folders.back().origin = FolderOrigin::team("crew");
  s.folders.back().onThisMac = false;
  model::WaitingItem w;
  w.subjectID = "A1";
  s.waiting = {w, w};
  s.host.appsAvailable = true;
  s.deniedDocuments = {"/h/u/a.html"};
  s.readAccess = {{.id = "ra", .place = "~/Docs", .pages = {"a.html"}}};
  EXPECT_EQ(PaneShape(FolderPaneRows::rows(s)),
            (std::vector<std::string>{"local:title:", "<local:folder:A", "local:folder:A1", "local:folder:B>",
                                      "blocked:title:", "<blocked:blocked:/h/u/a.html>", "readAccess:title:",
                                      "<readAccess:accessHelp:", "readAccess:access:ra>"}));
  const std::vector<Row> rows = FolderPaneRows::rows(s);
  EXPECT_EQ(rows[2].parent, "Name A");
  EXPECT_TRUE(rows[2].nested);
  EXPECT_EQ(rows[2].waiting, 2);
  EXPECT_FALSE(rows[1].nested);
  EXPECT_EQ(rows[5].text, "a.html");

  s.sync.connected = true;
  s.sync.username = "alice";
  s.sync.viewOnlyTeams = 2;
  s.host.appsAvailable = false;
  s.readAccess.clear();
  s.folders.erase(s.folders.begin(), s.folders.begin() + 4);
  EXPECT_EQ(PaneShape(FolderPaneRows::rows(s)),
            (std::vector<std::string>{"account:title:", "<account:folder:T", "account:viewOnly:>"}));
  EXPECT_EQ(FolderPaneRows::rows(s)[0].text, "Corvanta \u00b7 @alice");
  EXPECT_EQ(FolderPaneRows::rows(s)[1].tint, "plum");
  s.folders.clear();
  EXPECT_EQ(PaneShape(FolderPaneRows::rows(s)), (std::vector<std::string>{"account:title:", "<account:viewOnly:>"}));
  EXPECT_EQ(FolderPaneRows::rows(s)[1].text, "2 teams you can only view");
}

// Rows written over those of another snapshot are those made afresh.
TEST(FolderPaneRows, RowsWrittenOverOthersKeepNothingOfThem) {
  model::HostSnapshot rich;
  Folder served = PaneLocal("s");
  served.served = true;
  served.synced = true;
  served.address = "s.localhost:1212";
  served.url = "http://s.localhost:1212/";
  served.fullPath = "/home/u/s";
  served.status = "Serving";
  rich.folders = {served, PaneLocal("in", "s")};
  model::WaitingItem w;
  w.subjectID = "in";
  rich.waiting = {w};
  rich.readAccess = {{.id = "ra", .place = "~/Docs", .pages = {"a.html", "b.html"}}};
  model::HostSnapshot plain;
  plain.folders = {PaneLocal("p"), PaneLocal("q"), PaneLocal("r"), PaneLocal("t")};
  plain.sync.connected = true;
  for (const auto& [from, to] : {std::pair{&rich, &plain}, std::pair{&plain, &rich}}) {
    std::vector<Row> into = FolderPaneRows::rows(*from);
    FolderPaneRows::rows(*to, into);
    EXPECT_EQ(into, FolderPaneRows::rows(*to));
  }
}

TEST(FolderPaneRows, AnEditKeepsTheRowsThatStayAndNamesThoseThatChanged) {
  model::HostSnapshot before;
  for (int i = 0; i < 8; ++i) before.folders.push_back(PaneLocal(fmt::format("f{}", i), i % 2 ? fmt::format("f{}", i - 1) : std::optional<std::string>()));
  const std::vector<Row> was = FolderPaneRows::rows(before);
  struct Case {
    std::string what;
    std::function<void(model::HostSnapshot&)> change;
    size_t at, removed, added;
    std::vector<size_t> changed;
  };
  const std::vector<Case> cases = {
      {"nothing", [](model::HostSnapshot&) {}, 9, 0, 0, {}},
      // The parent's row and its child's ("Inside …"), and no other.
      {"a parent renamed", [](model::HostSnapshot& s) { s.folders[2].name = "New"; }, 9, 0, 0, {3, 4}},
      {"a folder added last", [](model::HostSnapshot& s) { s.folders.push_back(PaneLocal("f8")); }, 9, 0, 1, {8}},
      {"a root with its child gone", [](model::HostSnapshot& s) { s.folders.erase(s.folders.begin() + 4, s.folders.begin() + 6); },
       5, 2, 0, {}},
      // Its child too, as no root leads to it now.
      {"the first root gone: the next one first", [](model::HostSnapshot& s) { s.folders.erase(s.folders.begin()); }, 1, 2, 0, {1}},
      {"all gone", [](model::HostSnapshot& s) { s.folders.clear(); }, 0, 9, 0, {}},
  };
  for (const Case& c : cases) {
    model::HostSnapshot s = before;
    c.change(s);
    const FolderPaneRows::Edit e = FolderPaneRows::edit(was, FolderPaneRows::rows(s));
    EXPECT_EQ(e.at, c.at) << c.what;
    EXPECT_EQ(e.removed, c.removed) << c.what;
    EXPECT_EQ(e.added, c.added) << c.what;
    EXPECT_EQ(e.changed, c.changed) << c.what;
  }
}

}  // namespace
}  // namespace fernwick::app::controls
