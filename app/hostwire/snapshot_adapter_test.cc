#include "app/hostwire/snapshot_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fernwick::app::hostwire {
namespace {

using namespace records;
using model::FolderOrigin;
using model::OfflineMode;
using model::OfflinePolicy;
using model::OfflineSpace;
using model::SettingsPane;
using model::WaitingItem;

base::SysTime SnapshotAdapterAt(const char* rfc3339) { return *base::ParseRFC3339(rfc3339); }

const base::SysTime kNow = SnapshotAdapterAt("2025-03-05T15:00:00Z");

model::HostSnapshot Adapt(const WireSnapshot& w) { return HostSnapshotAdapter::snapshot(w, kNow, TimeZone::UTC()); }

WireFolder FolderOf(std::string id, std::string kind, std::string state = "ok") {
  WireFolder f;
  f.id = std::move(id);
  f.name = "N";
  f.path = "/home/a/N";
  f.displayPath = "~/N";
  f.origin = WireOrigin{.kind = std::move(kind)};
  f.state = std::move(state);
  f.sync.state = "off";
  return f;
}

TEST(SnapshotAdapter, FoldersByOriginAndState) {
  WireSnapshot w;
  w.folders = {FolderOf("l", "local"),
               FolderOf("c", "cloud"),
               FolderOf("t", "team"),
               FolderOf("a", "account"),
               FolderOf("n", "local", "not-on-this-computer"),
               FolderOf("m", "local", "missing"),
               FolderOf("v", "team", "viewer"),
               FolderOf("L", "Local")};
  w.folders[3].origin.username = "ann";
  w.folders[0].storageBytes = 1500000;
  w.folders[0].sync.lastFinishedAt = SnapshotAdapterAt("2025-03-05T09:30:00Z");
  w.folders[0].shared = WireFolderShared{"Dropbox", true};
  w.folders[0].why.serve = WireReason{"already-served", "Served."};
  w.folders[0].can.stopServing = true;
  w.folders[0].sync.download = model::FirstDownload{1, 2, 3, 4};
  model::HostSnapshot s = Adapt(w);
  ASSERT_EQ(s.folders.size(), 6u);
  std::string ids;
  for (const model::Folder& f : s.folders) ids += f.id;
  EXPECT_EQ(ids, "ltanmv");  // "cloud" and "Local" are no origins the app knows

  const model::Folder& l = s.folders[0];
  EXPECT_EQ(l.origin, FolderOrigin::local());
  EXPECT_EQ(l.path, "~/N");
  EXPECT_EQ(l.status, "~/N");
  EXPECT_EQ(l.fullPath, "/home/a/N");
  EXPECT_EQ(l.versionsSize, "1.5 MB");
  EXPECT_EQ(l.lastSync, "Today at 9:30 AM");
  EXPECT_EQ(l.historySummary, "");
  EXPECT_EQ(l.shared, (model::FolderShared{"Dropbox", true}));
  EXPECT_EQ(l.why.serve, (model::HostReason{"already-served", "Served."}));
  EXPECT_FALSE(l.why.sync);
  ASSERT_TRUE(l.can);
  EXPECT_TRUE(l.can->stopServing);
  EXPECT_FALSE(l.can->serve);
  EXPECT_EQ(l.download, (model::FirstDownload{1, 2, 3, 4}));
  EXPECT_EQ(l.syncState, "off");
  EXPECT_TRUE(l.onThisMac);

  EXPECT_EQ(s.folders[1].origin, FolderOrigin::team(""));
  EXPECT_EQ(s.folders[2].origin, FolderOrigin::account("ann"));
  EXPECT_EQ(s.folders[1].versionsSize, "");  // storageBytes 0: no size
  EXPECT_EQ(s.folders[1].lastSync, "");
  EXPECT_FALSE(s.folders[1].shared);

  struct Flags {
    bool onThisMac, missingOnDisk, becameViewer;
  };
  auto flags = [](const model::Folder& f) { return Flags{f.onThisMac, f.missingOnDisk, f.becameViewer}; };
  auto n = flags(s.folders[3]), m = flags(s.folders[4]), v = flags(s.folders[5]);
  EXPECT_TRUE(!n.onThisMac && !n.missingOnDisk && !n.becameViewer);
  EXPECT_TRUE(m.onThisMac && m.missingOnDisk && !m.becameViewer);
  EXPECT_TRUE(v.onThisMac && !v.missingOnDisk && v.becameViewer);
  EXPECT_EQ(s.localFolders().size(), 3u);
  EXPECT_EQ(s.accountFolders().size(), 3u);
}

TEST(SnapshotAdapter, UnknownKindsAreDroppedAndUnknownPanesGiveNone) {
  WireSnapshot w;
  w.requests.resize(4);
  for (int i = 0; i < 4; ++i) w.requests[i].id = "r" + std::to_string(i + 1);
  w.requests[0].kind = "folderRead";
  w.requests[0].revision = 2;
  w.requests[0].answers = {"deny"};
  w.requests[0].attention = 1;
  w.requests[1].kind = "somethingNew";
  w.requests[2].kind = "FolderRead";
  w.requests[3].kind = "serviceCaller";
  w.requests[3].serviceOps = std::vector<std::string>{"get"};
  w.waiting = {WireWaitingItem{.id = "w1", .kind = "conflict", .pane = "ai", .earnsDot = false, .seen = true},
               WireWaitingItem{.id = "w2", .kind = "laterKind", .pane = "folders"},
               WireWaitingItem{.id = "w3", .kind = "syncKeyRefused", .pane = "Folders", .earnsDot = true},
               WireWaitingItem{.id = "w4", .kind = "serviceFailed", .pane = "programs", .subjectID = "x"}};
  model::HostSnapshot s = Adapt(w);
  ASSERT_EQ(s.requests.size(), 2u);
  EXPECT_EQ(s.requests[0].id, "r1");
  EXPECT_EQ(s.requests[0].kind, model::ProgramRequest::Kind::folderRead);
  EXPECT_EQ(s.requests[0].revision, 2);
  EXPECT_EQ(s.requests[0].attention, 1);
  EXPECT_FALSE(s.requests[0].typed);
  EXPECT_EQ(s.requests[1].serviceOps, std::vector<std::string>{"get"});
  ASSERT_EQ(s.waiting.size(), 3u);
  EXPECT_EQ(s.waiting[0].hostPane, SettingsPane::aiEditing);
  EXPECT_EQ(s.waiting[0].hostEarnsDot, false);
  EXPECT_FALSE(s.waiting[0].earnsDot());  // the core's false wins over the kind's true
  EXPECT_TRUE(s.waiting[0].seen);
  EXPECT_FALSE(s.waiting[1].hostPane);  // "Folders": the look-up is exact
  EXPECT_EQ(s.waiting[1].pane(), SettingsPane::sync);
  EXPECT_FALSE(s.waiting[2].hostPane);  // the core's programs pane
  EXPECT_EQ(s.waiting[2].pane(), SettingsPane::advanced);
  EXPECT_EQ(s.waiting[2].subjectID, "x");
}

TEST(SnapshotAdapter, HostSyncUpdateAndPreferences) {
  WireSnapshot w;
  w.rev = 42;
  w.epoch = "00aa";
  w.host = WireHostState{.version = "2.3.0",
                         .os = "linux",
                         .port = 4711,
                         .dashboardURL = "http://d/",
                         .service = "failed",
                         .stopped = true,
                         .can = {{"sync.setPaused", false}}};
  w.counts = WireCounts{.total = 0, .byPane = {}, .dot = false};
  w.sync = WireSyncState{.connected = true,
                         .username = "ann",
                         .keySuffix = "abcd",
                         .syncingFiles = 3,
                         .lastFinishedAt = SnapshotAdapterAt("2025-03-04T23:59:00Z"),
                         .keyStore = "File"};
  w.update = WireUpdateState{
      .current = "2.3.0", .ready = "2.4.0", .checkedAt = SnapshotAdapterAt("2025-03-01T08:00:00Z"), .downloadURL = "http://u/"};
  w.preferences = WirePreferences{.appearance = "Dark", .yourName = "Ann"};
  w.preferences.aiEditTools =
      std::vector<WireAIEditTool>{WireAIEditTool{.id = "claude", .found = true, .defaultModel = "sonnet"}};
  model::HostSnapshot s = Adapt(w);
  EXPECT_EQ(s.rev, 42);
  EXPECT_EQ(s.epoch, "00aa");
  EXPECT_TRUE(s.hostStopped);
  EXPECT_EQ(s.host,
            (model::HostInfo{"2.3.0", "linux", 4711, "http://d/", "failed", {{"sync.setPaused", false}}, false}));
  EXPECT_FALSE(s.hostCan("sync.setPaused"));
  EXPECT_TRUE(s.hostCan("folder.serve"));
  ASSERT_TRUE(s.hostCounts);  // always present, even when all zero
  EXPECT_EQ(s.totalCount(), 0);
  EXPECT_EQ(s.sync.lastFinished, "Yesterday at 11:59 PM");
  EXPECT_FALSE(s.sync.keyInFile);  // "File" is not "file"
  EXPECT_FALSE(s.sync.everOn);
  EXPECT_EQ(s.update.ready, "2.4.0");
  EXPECT_EQ(s.update.checked, "Mar 1, 2025");
  EXPECT_FALSE(s.update.checking);
  EXPECT_EQ(s.preferences.appearance, model::Appearance::system);
  EXPECT_EQ(s.preferences.aiEditTool, "");
  ASSERT_EQ(s.preferences.aiEditTools.size(), 1u);
  EXPECT_EQ(s.preferences.aiEditTools[0], (model::AIEditTool{.id = "claude", .found = true, .defaultModel = "sonnet"}));
  EXPECT_TRUE(s.preferences.pageApps && s.preferences.offlineCopies && s.preferences.agentSessions);
  EXPECT_FALSE(s.preferences.aiReadApps || s.preferences.dangerApps);
  EXPECT_EQ(s.preferences.offlinePolicy, OfflinePolicy::defaultPolicy());
  w.sync.keyStore = "file";
  w.sync.everOn = true;
  EXPECT_TRUE(Adapt(w).sync.keyInFile);
  EXPECT_TRUE(Adapt(w).sync.everOn);
}

TEST(SnapshotAdapter, OfflinePolicies) {
  using HostSnapshotAdapter::offlinePolicy;
  const OfflinePolicy def = OfflinePolicy::defaultPolicy();
  EXPECT_EQ(offlinePolicy(std::nullopt), def);
  EXPECT_EQ(offlinePolicy(WireOfflinePolicy{}), def);  // wholly empty
  OfflinePolicy negative = def;
  negative.images = negative.video = negative.audio = false;
  EXPECT_EQ(offlinePolicy(WireOfflinePolicy{.limitMB = -5}), negative);
  EXPECT_EQ(offlinePolicy(
                WireOfflinePolicy{.mode = "full", .space = "10gb", .limited = true, .images = true, .limitMB = 2048}),
            (OfflinePolicy{.mode = OfflineMode::full,
                           .space = OfflineSpace::gb10,
                           .limited = true,
                           .images = true,
                           .video = false,
                           .audio = false,
                           .limitMB = 2048}));
  EXPECT_EQ(offlinePolicy(WireOfflinePolicy{.mode = "Full", .space = "5gb", .video = true}).mode,
            OfflineMode::default_);
  EXPECT_EQ(offlinePolicy(WireOfflinePolicy{.space = "2gb"}).space, OfflineSpace::gb2);
  WireSnapshot w;
  w.preferences.offlinePolicy = WireOfflinePolicy{.limitMB = -5};
  EXPECT_EQ(Adapt(w).preferences.offlinePolicy, negative);
}

TEST(SnapshotAdapter, MovesProgramsAndDefaults) {
  WireSnapshot w;
  w.programs = {WireProgram{.id = "p1", .name = "Trust"}, WireProgram{.id = "p2", .builtin = true, .on = true}};
  model::HostSnapshot none = Adapt(w);
  EXPECT_FALSE(none.localMoveOffer);
  EXPECT_TRUE(none.moveFolders.empty());
  EXPECT_EQ(none.moveBlockers, model::MoveBlockers{});
  EXPECT_FALSE(none.programs[0].isOn);
  EXPECT_FALSE(none.programs[0].isBuiltin);
  EXPECT_TRUE(none.programs[1].isOn && none.programs[1].isBuiltin);
  EXPECT_EQ(none.offline, (model::OfflineState{false, 0, 0}));
  EXPECT_EQ(none.recoveredChanges, 0);
  EXPECT_FALSE(none.programsRetiredNotice);
  EXPECT_FALSE(none.isSample);
  EXPECT_FALSE(none.newApp || none.notice);

  w.move = WireMove{
      .state = "running",
      .folders = {WireMoveFolder{.id = "m1", .name = "Site", .port = 4100, .address = "site.localhost"},
                  WireMoveFolder{.id = "m2", .name = "B", .port = 4101, .synced = true, .skip = "folder-in-use"}},
      .localRunning = true};
  model::HostSnapshot running = Adapt(w);
  EXPECT_FALSE(running.localMoveOffer);
  ASSERT_EQ(running.moveFolders.size(), 2u);
  EXPECT_EQ(running.moveFolders[0], (model::MoveFolderInfo{"m1", "Site", 4100, "site.localhost", false, ""}));
  EXPECT_EQ(running.moveFolders[1].skip, "folder-in-use");
  EXPECT_EQ(running.moveBlockers, (model::MoveBlockers{true, false}));
  w.move->state = "offered";
  EXPECT_TRUE(Adapt(w).localMoveOffer);
}

TEST(SnapshotAdapter, ListsCarriedOver) {
  WireSnapshot w;
  w.documents = {WireDocument{.id = "d1",
                              .name = "a.html",
                              .place = "~/n",
                              .folderID = "f1",
                              .url = "http://a/",
                              .openNow = true,
                              .openedAt = SnapshotAdapterAt("2025-03-05T14:59:00Z"),
                              .versionsKept = 2},
                 WireDocument{.id = "d2", .name = "b.html", .place = "~", .fileMissing = true}};
  w.recoveredChanges = 4;
  w.readAccess = std::vector<WireReadAccess>{{"r1", "/home/a/data", "~/data", {"/home/a/p.html"}}};
  w.deniedDocuments = std::vector<std::string>{"/x.html"};
  WireInstalledApp app;
  app.id = "a1";
  app.name = "Timer";
  app.path = "/t.html";
  app.origin = "mine";
  app.launcher = "/l";
  app.allowed = std::vector<WireAllowedPower>{{"shortcuts", "cmd+k"}};
  app.activity = std::vector<WireAppActivity>{WireAppActivity{.at = "t", .kind = "command", .exit = 0, .ms = 9}};
  app.shared = WireFolderShared{"iCloud", false};
  w.installedApps = std::vector<WireInstalledApp>{app};
  w.runningNow =
      std::vector<WireRunningItem>{{.id = "u1", .appID = "a1", .appName = "Timer", .kind = "command", .started = "s"}};
  w.pageGrants = std::vector<WirePageGrant>{{"g1", "Page", "/p.html", "allow", "yours", true, "at"}};
  w.serviceGrants = std::vector<WireServiceGrant>{{"s1", "a1", "Timer", "file:/p.html", "p.html", "never", "at"}};
  w.newApp = WireNewAppRun{"a timer", "t"};
  w.notice = "hello";
  w.offline = WireOfflineState{true, 5000, 3};
  w.programsRetiredNotice = true;
  w.linkedFiles = std::vector<WireLinkedFile>{{"l1", "/a.html", "a.html", "claude", "Claude Code", "", "c"}};
  model::HostSnapshot s = Adapt(w);
  ASSERT_EQ(s.documents.size(), 2u);
  EXPECT_EQ(s.documents[0], (model::RecentDocument{"d1", "a.html", "~/n", false, 2, true, "Today at 2:59 PM",
                                                   "http://a/", "f1", SnapshotAdapterAt("2025-03-05T14:59:00Z")}));
  EXPECT_EQ(s.documents[1].opened, "");
  EXPECT_TRUE(s.documents[1].fileMissing);
  EXPECT_EQ(s.recoveredChanges, 4);
  EXPECT_EQ(s.readAccess, (std::vector<model::ReadAccess>{{"r1", "~/data", {"/home/a/p.html"}}}));
  EXPECT_EQ(s.deniedDocuments, std::vector<std::string>{"/x.html"});
  ASSERT_EQ(s.installedApps.size(), 1u);
  const model::InstalledApp& a = s.installedApps[0];
  EXPECT_TRUE(a.kept.empty() && a.never.empty());
  EXPECT_EQ(a.allowed, (std::vector<model::AllowedPower>{{"shortcuts", "cmd+k"}}));
  ASSERT_EQ(a.activity.size(), 1u);
  EXPECT_EQ(a.activity[0].exit, 0);
  EXPECT_EQ(a.activity[0].ms, 9);
  EXPECT_EQ(a.shared, (model::FolderShared{"iCloud", false}));
  EXPECT_EQ(s.runningNow[0].engine, "");
  EXPECT_FALSE(s.runningNow[0].label);
  EXPECT_EQ(s.pageGrants, (std::vector<model::PageGrant>{{"g1", "Page", "/p.html", "allow"}}));
  EXPECT_EQ(s.serviceGrants[0].serviceID, "a1");
  EXPECT_EQ(s.newApp, (model::NewAppRun{"a timer", "t"}));
  EXPECT_EQ(s.notice, "hello");
  EXPECT_EQ(s.offline, (model::OfflineState{true, 5000, 3}));
  EXPECT_TRUE(s.programsRetiredNotice);
  EXPECT_EQ(s.linkedFiles[0].programLabel, "Claude Code");
}

TEST(SnapshotAdapter, TheLocalZoneComesFromTZ) {
  WireSnapshot w;
  w.documents = {WireDocument{.id = "d1", .openedAt = SnapshotAdapterAt("2025-03-04T23:30:00Z")}};
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);  // 00:30 on the 5th there
  EXPECT_EQ(HostSnapshotAdapter::snapshot(w, kNow).documents[0].opened, "Today at 12:30 AM");
  setenv("TZ", "America/New_York", 1);  // 18:30 on the 4th there
  EXPECT_EQ(HostSnapshotAdapter::snapshot(w, kNow).documents[0].opened, "Yesterday at 6:30 PM");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
}

}  // namespace
}  // namespace fernwick::app::hostwire
