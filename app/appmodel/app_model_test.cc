// The app model's state: the route following new snapshots, the attention
// dot, notes on the loop's clock and what the model resets.
#include "app/appmodel/app_model.h"

#include <gtest/gtest.h>

#include "app/appmodel/folder_chooser.h"
#include "app/appmodel/folder_history_model.h"
#include "app/appmodel/scripted_host_testing.h"
#include "app/model/snapshot_testing.h"

namespace fernwick::app::appmodel {
namespace {

using model::SettingsPane;
using model::SettingsRoute;
using testing::ModelRig;

model::Folder FolderAt(std::string id, std::string fullPath) {
  model::Folder out;
  out.id = std::move(id);
  out.fullPath = std::move(fullPath);
  return out;
}

model::InstalledApp AppOf(std::string id) {
  model::InstalledApp a;
  a.id = std::move(id);
  return a;
}

TEST(AppModelRoute, FollowsTheSnapshotsTheHostSends) {
  model::HostSnapshot old = model::testing::SnapshotOfFolders(
      {FolderAt("f1", "/home/ann/blog"), FolderAt("f2", ""), FolderAt("f3", "/home/ann/x")});
  old.installedApps = {AppOf("a1")};
  model::HostSnapshot next = model::testing::SnapshotOfFolders({FolderAt("f9", ""), FolderAt("f7", "/home/ann/blog"),
                                                                FolderAt("f8", "/home/ann/blog"),
                                                                FolderAt("f3", "/home/ann/y")});
  next.installedApps = {AppOf("a2")};
  struct Case {
    const char* what;
    SettingsRoute shown, want;
  };
  const Case cases[] = {
      {"history moves to the same full path", SettingsRoute::folderHistory("f1"), SettingsRoute::folderHistory("f7")},
      {"a folder page moves too", SettingsRoute::folder("f1"), SettingsRoute::folder("f7")},
      {"an empty old full path matches nothing", SettingsRoute::folderHistory("f2"),
       SettingsRoute::pane(SettingsPane::folders)},
      {"an id unknown before matches nothing", SettingsRoute::folder("f5"), SettingsRoute::pane(SettingsPane::folders)},
      {"a folder still there stays", SettingsRoute::folder("f3"), SettingsRoute::folder("f3")},
      {"a gone app goes to the apps pane", SettingsRoute::app("a1"), SettingsRoute::pane(SettingsPane::apps)},
      {"a pane stays", SettingsRoute::pane(SettingsPane::advanced), SettingsRoute::pane(SettingsPane::advanced)},
  };
  for (const Case& c : cases) {
    ModelRig rig(old);
    rig.model->setRoute(c.shown);
    rig.host->push(next);
    EXPECT_EQ(rig.model->snapshot(), next) << c.what;
    EXPECT_EQ(rig.model->route(), c.want) << c.what;
  }
}

TEST(AppModelRoute, SettingsPaneAndReset) {
  ModelRig rig;
  EXPECT_EQ(rig.model->route(), SettingsRoute::pane(SettingsPane::general));
  rig.model->setRoute(SettingsRoute::folder("f1"));
  EXPECT_EQ(rig.model->settingsPane(), SettingsPane::folders);
  rig.model->setSettingsPane(SettingsPane::folders);
  EXPECT_EQ(rig.model->route(), SettingsRoute::pane(SettingsPane::folders));

  rig.model->setRoute(SettingsRoute::app("a1"));
  rig.model->setSheet(model::PreviewSheet::changePort());
  rig.model->say("hello");
  rig.model->resetPreviewState();
  EXPECT_EQ(rig.model->route(), SettingsRoute::pane(SettingsPane::apps));
  EXPECT_FALSE(rig.model->sheet());
  EXPECT_FALSE(rig.model->note());
}

TEST(AppModelDot, CoreCountsFirstThenUnseenItemsThatEarnIt) {
  using K = model::WaitingItem::Kind;
  const model::WaitingItem conflict{.id = "w1", .kind = K::conflict};
  model::WaitingItem team{.id = "w2", .kind = K::teamToSetUp};
  struct Case {
    const char* what;
    std::vector<model::WaitingItem> waiting;
    std::optional<model::WaitCounts> counts;
    bool want;
  };
  model::WaitingItem teamWithDot = team;
  teamWithDot.hostEarnsDot = true;
  const Case cases[] = {
      {"core says no dot over an unseen conflict", {conflict}, model::WaitCounts{.total = 1, .dot = false}, false},
      {"core says dot", {}, model::WaitCounts{.dot = true}, true},
      {"unseen conflict", {conflict}, std::nullopt, true},
      {"team to set up earns none", {team}, std::nullopt, false},
      {"unless the core says it does", {teamWithDot}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    ModelRig rig(model::testing::SnapshotOfWaiting(c.waiting, c.counts));
    EXPECT_EQ(rig.model->showsDot(), c.want) << c.what;
  }

  // Seen here, the dot goes and the core hears which were seen.
  ModelRig rig(model::testing::SnapshotOfWaiting({teamWithDot, conflict}));
  rig.model->markWaitingSeen();
  EXPECT_FALSE(rig.model->showsDot());
  rig.drain();
  ASSERT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(rig.host->performed[0], (HostAction{HostAction::markSeen{{"w2", "w1"}}}));
  // The item's own seen flag plays no part.
  model::WaitingItem seenAtCore = conflict;
  seenAtCore.seen = true;
  EXPECT_TRUE(ModelRig(model::testing::SnapshotOfWaiting({seenAtCore})).model->showsDot());
}

TEST(AppModelDot, MarkingNothingSeenSendsNothing) {
  ModelRig rig;
  rig.model->markWaitingSeen();
  rig.drain();
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_TRUE(rig.changes.empty());
}

TEST(AppModelNote, ANewerNoteKeepsItsOwnSixSeconds) {
  ModelRig rig;
  rig.model->say("first");
  rig.advance(4);
  rig.model->say("second");
  EXPECT_EQ(rig.model->note(), "second");
  rig.advance(2);  // the first note's timer finds a newer note
  EXPECT_EQ(rig.model->note(), "second");
  rig.advance(3);  // 9 s
  EXPECT_EQ(rig.model->note(), "second");
  rig.advance(1);  // 10 s
  EXPECT_FALSE(rig.model->note());
  EXPECT_TRUE(rig.changed(AppModel::Property::note));
}

TEST(AppModelNote, AGoneModelLeavesItsTimerHarmless) {
  ModelRig rig;
  rig.model->say("bye");
  std::weak_ptr<AppModel> weak = rig.model;
  rig.model.reset();
  EXPECT_TRUE(weak.expired());
  rig.advance(7);
  rig.host->push(model::HostSnapshot{});
}

TEST(AppModelState, SettersAndUpdaterRevRaiseWhatChanged) {
  ModelRig rig;
  rig.model->updaterChanged();
  rig.model->updaterChanged();
  EXPECT_EQ(rig.model->updaterRev(), 2);
  rig.model->setFolderChooser(std::make_shared<SampleFolderChooser>());
  EXPECT_EQ(rig.changes, (std::vector<AppModel::Property>{AppModel::Property::updaterRev,
                                                          AppModel::Property::updaterRev,
                                                          AppModel::Property::folderChooser}));
  auto history = rig.model->historyModel("f1");
  EXPECT_EQ(history->folderID(), "f1");
  EXPECT_FALSE(history->loaded());
  EXPECT_NE(rig.model->historyModel("f1"), history);
}

// The snapshot before the present one stays beside it, and each snapshot
// taken is counted, as the listeners hear of it.
TEST(AppModelState, TheSnapshotBeforeStaysBesideThePresentOne) {
  ModelRig rig;
  const uint64_t first = rig.model->taken();
  std::vector<int64_t> heard;
  auto listening = rig.model->onChange.subscribe([&](AppModel::Property p) {
    if (p == AppModel::Property::snapshot) heard.push_back(rig.model->previous().rev);
  });
  for (int64_t rev : {5, 6, 7}) rig.host->push(model::testing::SnapshotAtRev(rev));
  EXPECT_EQ(rig.model->snapshot().rev, 7);
  EXPECT_EQ(rig.model->previous().rev, 6);
  EXPECT_EQ(rig.model->taken(), first + 3);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[1], 5);
  EXPECT_EQ(heard[2], 6);
  // The model keeps the snapshot the host shares, and keeps it as the
  // previous one when the next comes.
  const auto shared = std::make_shared<const model::HostSnapshot>(model::testing::SnapshotAtRev(8));
  rig.host->push(shared);
  EXPECT_EQ(&rig.model->snapshot(), shared.get());
  rig.host->push(model::testing::SnapshotAtRev(9));
  EXPECT_EQ(&rig.model->previous(), shared.get());
  EXPECT_EQ(rig.model->snapshot().rev, 9);
}

// Two windows over one model: both hear a change; one that stops listening,
// even from inside a notification, stops only its own calls.
TEST(AppModelListeners, EachHandleEndsOnlyItsOwnCalls) {
  ModelRig rig;
  std::vector<std::string> heard;
  Listening first = rig.model->onChange.subscribe([&](AppModel::Property p) {
    if (p == AppModel::Property::snapshot) heard.push_back("first");
  });
  Listening second;
  second = rig.model->onChange.subscribe([&](AppModel::Property p) {
    if (p != AppModel::Property::snapshot) return;
    heard.push_back("second");
    // Ends the first one while the model is telling its listeners.
    first.stop();
  });
  rig.host->push(model::testing::SnapshotAtRev(1));
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  rig.host->push(model::testing::SnapshotAtRev(2));
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "second"}));
  {
    Listening moved = std::move(second);
    EXPECT_FALSE(second.active());
    rig.host->push(model::testing::SnapshotAtRev(3));
  }
  // The moved handle ended when it went; the rig's own listener still hears.
  const size_t before = rig.changes.size();
  rig.host->push(model::testing::SnapshotAtRev(4));
  EXPECT_EQ(heard.size(), 4u);
  EXPECT_GT(rig.changes.size(), before);
  // A handle that outlives its model ends harmlessly.
  Listening late = rig.model->onChange.subscribe([](AppModel::Property) {});
  rig.model.reset();
  late.stop();
}

}  // namespace
}  // namespace fernwick::app::appmodel
