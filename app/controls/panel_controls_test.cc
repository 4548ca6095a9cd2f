#include "app/controls/panel_controls.h"

#include <gtest/gtest.h>

#include "app/coding/date.h"
#include "app/model/snapshot_testing.h"

namespace fernwick::app::controls {
namespace {

using NewAppControls::Place;
using PanelControls::ConflictGroup;

TEST(NewAppControls, TheFolderOfANewApp) {
  auto folder = [](std::string id, std::string name, model::FolderOrigin origin, bool served) {
    model::Folder f = model::testing::FolderOf(std::move(id), std::move(name));
    f.origin = std::move(origin);
    f.served = served;
    return f;
  };
  std::vector<model::Folder> folders = {
      folder("f1", "workspace", model::FolderOrigin::account("ann"), true),
      folder("f2", "Sites", model::FolderOrigin::local(), false),
      folder("f3", "workspace", model::FolderOrigin::local(), true),
      folder("f4", "Team", model::FolderOrigin::team("t"), true),
  };
  const std::vector<Place> places = NewAppControls::places(folders);
  EXPECT_EQ(places, (std::vector<Place>{{"f1", "workspace", true, false},
                                        {"f2", "Sites", false, true},
                                        {"f3", "workspace", true, true},
                                        {"f4", "Team", true, false}}));
  struct Case {
    const char* what;
    std::vector<Place> places;
    std::optional<std::string> chosen, want;
  };
  const Case cases[] = {
      {"a local workspace before the first served", places, std::nullopt, "f3"},
      {"a picked served folder", places, "f4", "f4"},
      {"a picked folder that is not served", places, "f2", "f3"},
      {"an account's workspace does not count", {places[0], places[3]}, std::nullopt, "f1"},
      {"nothing served", {places[1]}, "f2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NewAppControls::folderID(c.places, c.chosen), c.want) << c.what;
}

TEST(PanelControls, WhatThePanelShows) {
  model::HostSnapshot s;
  EXPECT_TRUE(PanelControls::showsInstallApp(s));  // the map lacks "app.install"
  EXPECT_TRUE(PanelControls::showsDocumentAction("document.reveal", s));
  s.host.can = {{"app.install", false}, {"document.reveal", false}};
  EXPECT_FALSE(PanelControls::showsInstallApp(s));
  EXPECT_FALSE(PanelControls::showsDocumentAction("document.reveal", s));
  s.isSample = true;
  EXPECT_TRUE(PanelControls::showsInstallApp(s));
  EXPECT_TRUE(PanelControls::showsDocumentAction("document.reveal", s));
  s.preferences.pageApps = false;
  EXPECT_FALSE(PanelControls::showsInstallApp(s));

  EXPECT_TRUE(PanelControls::showsNewFromTemplate(0));
  EXPECT_FALSE(PanelControls::showsNewFromTemplate(1));
  EXPECT_TRUE(PanelControls::showsFooterSyncPause(1, true, true));
  EXPECT_FALSE(PanelControls::showsFooterSyncPause(0, true, true));
  EXPECT_FALSE(PanelControls::showsFooterSyncPause(1, false, true));
  EXPECT_TRUE(PanelControls::showsExport(true, false));
  EXPECT_TRUE(PanelControls::asksAnotherDestination("destination-exists"));
  EXPECT_FALSE(PanelControls::asksAnotherDestination("exists"));
  EXPECT_EQ(PanelControls::appNotice("ask-ai-no-engine"),
            "Ask AI uses your AI Editing engine, and none is set up yet.");
  EXPECT_EQ(PanelControls::appNotice("new-app-no-engine"),
            "New apps use your AI Editing engine, and none is set up yet.");
  EXPECT_EQ(PanelControls::appNotice("other"), std::nullopt);
  EXPECT_EQ(PanelControls::appNotice(std::nullopt), std::nullopt);
}

TEST(PanelControls, WaitingRowTitles) {
  const model::WaitingItem item{.id = "w1", .kind = model::WaitingItem::Kind::programRequest, .title = "Board asks"};
  model::ProgramRequest power;
  power.kind = model::ProgramRequest::Kind::appPower;
  model::ProgramRequest found;
  found.kind = model::ProgramRequest::Kind::found;
  EXPECT_EQ(PanelControls::waitingTitle(item, found, true, "A program asks"), "Board asks");
  EXPECT_EQ(PanelControls::waitingTitle(item, power, false, "A program asks"), "Board asks");
  EXPECT_EQ(PanelControls::waitingTitle(item, found, false, "A program asks"), "A program asks");
  EXPECT_EQ(PanelControls::waitingTitle(item, std::nullopt, false, "A program asks"), "A program asks");
}

TEST(PanelControls, ConflictsGroupByFolderInOrderOfMeeting) {
  using WK = model::WaitingItem::Kind;
  model::HostSnapshot s;
  s.folders = {model::testing::FolderOf("f1", "Notes")};
  s.waiting = {
      {.id = "c1", .kind = WK::conflict, .detail = "x", .subjectID = "f9"},
      {.id = "c2", .kind = WK::conflict, .detail = "y", .subjectID = "f1"},
      {.id = "p1", .kind = WK::programRequest, .subjectID = "f1"},
      {.id = "c3", .kind = WK::conflict, .detail = "z", .subjectID = "f1"},
      {.id = "c4", .kind = WK::conflict, .detail = "x"},
      {.id = "c5", .kind = WK::conflict, .detail = "y", .subjectID = "f1", .hostEarnsDot = false},
  };
  EXPECT_EQ(PanelControls::conflictGroups(s), (std::vector<ConflictGroup>{{"x", 2}, {"Notes", 2}}));
}

TEST(PanelControls, FollowedCodeChangesOfTheLastDay) {
  const base::SysTime now = *coding::ParseDateWithoutFraction("2026-03-02T12:00:00Z");
  auto app = [](std::string id, std::vector<model::AppActivity> activity) {
    model::InstalledApp a;
    a.id = std::move(id);
    a.activity = std::move(activity);
    a.fullAccess = "allowed";
    a.follows = true;
    return a;
  };
  auto change = [](std::string at, bool follow = true) {
    model::AppActivity c = model::testing::ActivityOf(std::move(at), "code-change");
    c.follow = follow;
    return c;
  };
  std::vector<model::InstalledApp> apps = {
      app("23h", {change("2026-03-01T13:00:00Z")}),
      app("24h", {change("2026-03-01T12:00:00Z")}),
      app("future", {change("2026-03-02T14:00:00+01:00")}),
      app("offset", {change("2026-03-02T09:00:00-02:00")}),
      app("fraction", {change("2026-03-02T11:00:00.5Z")}),
      app("unfollowed first", {change("2026-03-01T00:00:00Z", false), change("2026-03-02T11:00:00Z")}),
      app("only the first counts", {change("2026-03-01T00:00:00Z"), change("2026-03-02T11:00:00Z")}),
      app("no change", {model::testing::ActivityOf("2026-03-02T11:00:00Z", "grant")}),
      // Further back than the clock's nanoseconds reach from now.
      app("centuries ago", {change("1700-01-01T00:00:00Z")}),
  };
  model::InstalledApp limited = app("limited", {change("2026-03-02T11:00:00Z")});
  limited.fullAccess = "asked";
  apps.push_back(limited);
  model::InstalledApp unfollowing = app("not following", {change("2026-03-02T11:00:00Z")});
  unfollowing.follows = false;
  apps.push_back(unfollowing);

  std::vector<std::string> listed;
  for (const auto& a : PanelControls::followedCodeChanges(apps, now)) listed.push_back(a.id);
  EXPECT_EQ(listed, (std::vector<std::string>{"23h", "future", "offset", "unfollowed first"}));
}

}  // namespace
}  // namespace fernwick::app::controls
