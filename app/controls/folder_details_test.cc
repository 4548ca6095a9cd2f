#include "app/controls/folder_details.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/strings/folder_page.h"

namespace fernwick::app::controls {
namespace {

using Act = hostwire::HostAction;
using FolderControls::Pending;
using namespace FolderDetails;
using model::Folder;
using model::FolderOrigin;
using model::HostSnapshot;

Folder Projects(FolderOrigin origin = FolderOrigin::account("alice")) {
  model::Folder out;
  out.id = "f1";
  out.name = "Projects";
  out.path = "~/Projects";
  out.origin = std::move(origin);
  out.served = true;
  out.documentCount = 1;
  out.onThisMac = true;
  out.lastSync = "Synced 2 minutes ago";
  return out;
}

TEST(FolderDetails, TheProblemAndTheSyncRowFollowTheFolderAndTheSnapshot) {
  struct Case {
    const char* what;
    std::function<void(HostSnapshot&, Folder&)> setUp;
    Pending pending;
    Problem problem;
    bool findIt;
    SyncForm sync;
    std::string rowSub;
    bool value;
  };
  const std::string syncSub(strings::FolderPage::syncSub);
  const Case cases[] = {
      {"missing and viewer: missing, found", [](HostSnapshot&, Folder& f) { f.missingOnDisk = f.becameViewer = true; },
       std::nullopt, Problem::missing, true, SyncForm::toggle, syncSub, false},
      {"missing, relink not allowed",
       [](HostSnapshot& s, Folder& f) {
         f.missingOnDisk = true;
         s.host.can["folder.relink"] = false;
       },
       std::nullopt, Problem::missing, false, SyncForm::toggle, syncSub, false},
      {"missing in the sample: always found",
       [](HostSnapshot& s, Folder& f) {
         f.missingOnDisk = true;
         s.isSample = true;
         s.host.can["folder.relink"] = false;
       },
       std::nullopt, Problem::missing, true, SyncForm::toggle, syncSub, false},
      {"viewer", [](HostSnapshot&, Folder& f) { f.becameViewer = true; }, std::nullopt, Problem::viewer, false,
       SyncForm::toggle, syncSub, false},
      {"not served, synced: no sync row",
       [](HostSnapshot&, Folder& f) {
         f.served = false;
         f.synced = true;
       },
       std::nullopt, Problem::none, false, SyncForm::none, "", true},
      {"served local: connect", [](HostSnapshot& s, Folder& f) { f.origin = FolderOrigin::local(); s.sync.connected = true; },
       std::nullopt, Problem::none, false, SyncForm::connect, "", false},
      {"synced, paused with 3 offline",
       [](HostSnapshot& s, Folder& f) {
         f.synced = true;
         s.sync.paused = true;
         s.sync.offlineChanges = 3;
       },
       std::nullopt, Problem::none, false, SyncForm::toggle, "Syncing is paused for all folders", true},
      {"synced, 3 offline",
       [](HostSnapshot& s, Folder& f) {
         f.synced = true;
         s.sync.offlineChanges = 3;
       },
       std::nullopt, Problem::none, false, SyncForm::toggle, "Offline, 3 changes waiting", true},
      {"synced, none waiting", [](HostSnapshot&, Folder& f) { f.synced = true; }, std::nullopt, Problem::none, false,
       SyncForm::toggle, "Synced 2 minutes ago", true},
      {"the toggle's note beats all",
       [](HostSnapshot& s, Folder& f) {
         f.synced = true;
         s.sync.paused = true;
         f.can = model::FolderCan{.sync = true};
         f.why.sync = model::HostReason{"busy", "Wait for the upload."};
       },
       std::nullopt, Problem::none, false, SyncForm::toggle, "Wait for the upload.", true},
      {"pending setSynced off shows off", [](HostSnapshot&, Folder& f) { f.synced = true; }, Act{Act::setSynced{"f1", false}},
       Problem::none, false, SyncForm::toggle, "Synced 2 minutes ago", false},
      {"pending of another case: nothing", [](HostSnapshot&, Folder& f) { f.synced = true; },
       Act{Act::setServed{"f1", false}}, Problem::none, false, SyncForm::toggle, "Synced 2 minutes ago", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostSnapshot s;
    Folder f = Projects();
    c.setUp(s, f);
    s.folders = {f};
    const Details d = FolderDetails::of(s, f, c.pending, std::nullopt);
    EXPECT_EQ(d.problem, c.problem);
    EXPECT_EQ(d.findIt, c.findIt);
    EXPECT_EQ(d.sync, c.sync);
    EXPECT_EQ(d.rowSyncSub, c.rowSub);
    EXPECT_EQ(d.syncToggle.value, c.value);
    EXPECT_EQ(d.history, c.sync == SyncForm::toggle && f.synced);
  }
}

TEST(FolderDetails, ThePageStatusAndTheFormerTeamLine) {
  HostSnapshot s;
  Folder f = Projects();
  f.synced = true;
  Details d = FolderDetails::of(s, f, std::nullopt, std::nullopt);
  EXPECT_EQ(d.statusTitle, "@alice");
  EXPECT_EQ(d.statusLine, "Synced 2 minutes ago");
  EXPECT_EQ(d.statusDot, Dot::green);
  EXPECT_EQ(d.pageSyncSub, strings::FolderPage::syncSub);
  EXPECT_TRUE(d.wasTeam.empty());
  s.sync.offlineChanges = 2;
  d = FolderDetails::of(s, f, std::nullopt, std::nullopt);
  EXPECT_EQ(d.statusLine, "Offline, 2 changes waiting");
  EXPECT_EQ(d.statusDot, Dot::muted);

  Folder team = Projects(FolderOrigin::team("Crew"));
  team.synced = true;
  EXPECT_EQ(FolderDetails::of(s, team, std::nullopt, std::nullopt).statusTitle, "Crew");
  team.synced = false;
  d = FolderDetails::of(s, team, std::nullopt, std::nullopt);
  EXPECT_EQ(d.wasTeam, "Was Crew");
  EXPECT_TRUE(d.statusTitle.empty());
  team.becameViewer = true;
  EXPECT_TRUE(FolderDetails::of(s, team, std::nullopt, std::nullopt).wasTeam.empty());
  team.becameViewer = false;
  s.host.can["folder.setSynced"] = false;
  d = FolderDetails::of(s, team, std::nullopt, std::nullopt);
  EXPECT_TRUE(d.wasTeam.empty());
  EXPECT_FALSE(d.syncToggle.enabled);
}

TEST(FolderDetails, ChildrenSharedAndRemove) {
  HostSnapshot s;
  Folder f = Projects();
  Folder a;
  a.id = "c1";
  a.name = "a";
  a.path = "~/Projects/a";
  a.parentID = "f1";
  a.documentCount = 2;
  Folder b;
  b.id = "c2";
  b.name = "b";
  b.path = "~/Projects/b";
  b.parentID = "f1";
  b.can = model::FolderCan{.merge = false};
  s.folders = {f, a, b};
  Details d = FolderDetails::of(s, f, std::nullopt, std::nullopt);
  ASSERT_EQ(d.children.size(), 2u);
  EXPECT_EQ(d.children[0], (Child{"c1", "a", "~/Projects/a \u00b7 2 HTML files", true}));
  EXPECT_FALSE(d.children[1].merge);  // its own can forbids
  s.host.can["folder.merge"] = false;
  EXPECT_FALSE(FolderDetails::of(s, f, std::nullopt, std::nullopt).children[0].merge);

  EXPECT_FALSE(d.shared);
  f.shared = model::FolderShared{"ExampleShare", true};
  s.host.can["folder.setShared"] = false;
  d = FolderDetails::of(s, f, std::nullopt, Act{Act::setShared{"f1", false}});
  ASSERT_TRUE(d.shared);
  EXPECT_EQ(*d.shared, (FolderToggle{false, false, std::nullopt}));
  s.isSample = true;  // the sample's switch is always enabled
  EXPECT_TRUE(FolderDetails::of(s, f, std::nullopt, std::nullopt).shared->enabled);

  EXPECT_FALSE(d.removeAsksSync);
  f.synced = true;
  f.can = model::FolderCan{};
  f.why.stopTrusting = model::HostReason{"busy", "Stop the app first."};
  d = FolderDetails::of(s, f, std::nullopt, std::nullopt);
  EXPECT_TRUE(d.removeAsksSync);
  EXPECT_EQ(d.trusted, (FolderToggle{true, false, "Stop the app first."}));
}

}  // namespace
}  // namespace fernwick::app::controls
