#include "app/model/host_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/round_trip_testing.h"
#include "app/model/snapshot_testing.h"

namespace fernwick::app::model {
namespace {

using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::KeysOf;
using checks::MustRead;
using coding::Failure;

const std::vector<std::string_view> kRequired{"documents", "folders", "programs",    "requests",       "waiting",
                                              "sync",      "update",  "preferences", "localMoveOffer", "hostStopped",
                                              "rev",       "epoch",   "host",        "moveFolders"};

Folder FolderOf(std::string id, FolderOrigin origin, std::optional<std::string> parent = std::nullopt) {
  Folder out;
  out.id = std::move(id);
  out.origin = std::move(origin);
  out.parentID = std::move(parent);
  return out;
}

// A snapshot of this revision and epoch, with nothing else in it.
HostSnapshot At(int64_t rev, std::string epoch) {
  HostSnapshot s = testing::SnapshotAtRev(rev);
  s.epoch = std::move(epoch);
  return s;
}

WaitingItem Waiting(std::string id, WaitingItem::Kind kind) { return WaitingItem{.id = std::move(id), .kind = kind}; }

// The text of s with only the keys in keep.
std::string Only(const HostSnapshot& s, const std::vector<std::string_view>& keep) {
  json::Object out;
  const json::Value all = coding::Encode(s);
  for (const json::Member& m : all.object()) {
    for (std::string_view k : keep) {
      if (m.key == k) out.Set(m.key, m.value);
    }
  }
  return coding::WriteDocument(json::Value(std::move(out)));
}

TEST(HostSnapshot, OnlyTheRequiredKeysGiveTheDefaults) {
  HostSnapshot full = At(7, "00aa");
  full.hostCounts = WaitCounts{.total = 1};
  full.moveBlockers = {true, true};
  full.recoveredChanges = 3;
  full.deniedDocuments = {"/a.html"};
  full.newApp = NewAppRun{"a", "b"};
  full.notice = "n";
  full.offline = {true, 1, 1};
  full.programsRetiredNotice = true;
  auto s = MustRead<HostSnapshot>(Only(full, kRequired));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, At(7, "00aa"));
  EXPECT_FALSE(s->hostCounts || s->newApp || s->notice);
  EXPECT_EQ(s->moveBlockers, MoveBlockers{});
  EXPECT_EQ(s->offline, (OfflineState{false, 0, 0}));
  EXPECT_FALSE(s->isSample);
  ExpectRoundTrip(full, {}, {"can", "byPane"});
  for (std::string_view key : kRequired) {
    std::vector<std::string_view> fewer;
    for (std::string_view k : kRequired) {
      if (k != key) fewer.push_back(k);
    }
    ExpectReadFails<HostSnapshot>(Only(full, fewer), Failure::kKeyNotFound, key);
  }
}

TEST(HostSnapshot, APresentDefaultedKeyMustStillDecode) {
  HostSnapshot s;
  json::Value v = coding::Encode(s);
  v.object().Set("recoveredChanges", json::Value("3"));
  ExpectReadFails<HostSnapshot>(coding::WriteDocument(v), Failure::kTypeMismatch, "recoveredChanges");
  v = coding::Encode(s);
  v.object().Set("moveBlockers", json::Value(json::Object{{"localRunning", json::Value(true)}}));
  ExpectReadFails<HostSnapshot>(coding::WriteDocument(v), Failure::kKeyNotFound, "moveBlockers.needsKey");
}

TEST(HostSnapshot, TheSampleFlagIsNeverWritten) {
  HostSnapshot s;
  s.isSample = true;
  json::Value v = coding::Encode(s);
  EXPECT_FALSE(v.object().Contains("isSample"));
  EXPECT_EQ(v.object().size(), 25u);  // 28 keys less the three absent ones
  auto back = MustRead<HostSnapshot>(coding::WriteDocument(v));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->isSample);
  EXPECT_NE(*back, s);
}

TEST(HostSnapshot, CountsPreferTheCoresOwn) {
  HostSnapshot s = testing::SnapshotOfWaiting({Waiting("w1", WaitingItem::Kind::conflict),
                                               Waiting("w2", WaitingItem::Kind::syncKeyRefused),
                                               Waiting("w3", WaitingItem::Kind::serviceFailed)});
  EXPECT_EQ(s.totalCount(), 3);
  EXPECT_EQ(s.count(SettingsPane::sync), 1);
  EXPECT_EQ(s.count(SettingsPane::folders), 1);
  EXPECT_EQ(s.count(SettingsPane::updates), 0);
  s.waiting[0].hostPane = SettingsPane::updates;
  EXPECT_EQ(s.count(SettingsPane::updates), 1);
  s.hostCounts = WaitCounts{.total = 5, .byPane = {{"sync", 0}, {"folders", 4}}};
  EXPECT_EQ(s.totalCount(), 5);
  EXPECT_EQ(s.count(SettingsPane::sync), 0);  // an entry of 0 answers 0
  EXPECT_EQ(s.count(SettingsPane::folders), 4);
  EXPECT_EQ(s.count(SettingsPane::updates), 1);  // no entry: the items
  EXPECT_EQ(s.count(SettingsPane::advanced), 1);
}

TEST(HostSnapshot, FolderGroupsAndLookups) {
  HostSnapshot s = testing::SnapshotOfFolders(
      {FolderOf("a", FolderOrigin::local()), FolderOf("b", FolderOrigin::account("ann"), "a"),
       FolderOf("c", FolderOrigin::team(""), "a"), FolderOf("d", FolderOrigin::local(), "b"),
       FolderOf("a", FolderOrigin::team("second a"))});
  s.programs = {Program{.id = "p1", .name = "one"}, Program{.id = "p1", .name = "two"}};
  auto ids = [](const std::vector<Folder>& fs) {
    std::string out;
    for (const Folder& f : fs) out += f.id;
    return out;
  };
  EXPECT_EQ(ids(s.children("a")), "bc");
  EXPECT_EQ(ids(s.children("x")), "");
  EXPECT_EQ(ids(s.localFolders()), "ad");
  EXPECT_EQ(ids(s.accountFolders()), "bca");
  EXPECT_TRUE(s.folder("a")->origin == FolderOrigin::local());
  EXPECT_FALSE(s.folder("z"));
  EXPECT_EQ(s.program("p1")->name, "one");
  EXPECT_FALSE(s.program("p2"));
}

// A snapshot copied, copy-assigned over one that holds other values, over
// itself, moved and move-assigned keeps every value.
TEST(HostSnapshot, CopiedAndAssignedKeepsItsValues) {
  HostSnapshot s = testing::SnapshotOfFolders(
      {FolderOf("a", FolderOrigin::local()), FolderOf("b", FolderOrigin::account("ann"), "a")});
  s.programs = {Program{.id = "p1", .name = "one"}};
  s.waiting = {Waiting("w1", WaitingItem::Kind::conflict)};
  s.notice = "n";
  const std::string text = coding::WriteDocument(coding::Encode(s));

  HostSnapshot copy(s);
  EXPECT_EQ(copy, s);
  HostSnapshot other = At(s.rev + 1, "other");
  other.deniedDocuments = {"/x", "/y"};
  EXPECT_NE(other, s);
  other = s;
  EXPECT_EQ(other, s);
  const HostSnapshot& same = other;
  other = same;
  EXPECT_EQ(other, s);
  HostSnapshot moved(std::move(copy));
  EXPECT_EQ(moved, s);
  HostSnapshot moveAssigned;
  moveAssigned = std::move(moved);
  EXPECT_EQ(coding::WriteDocument(coding::Encode(moveAssigned)), text);
}

TEST(HostSnapshot, HostCanAndUploads) {
  HostSnapshot s;
  EXPECT_TRUE(s.hostCan("sync.setPaused"));
  s.host.can = {{"sync.setPaused", false}, {"app.open", true}};
  EXPECT_FALSE(s.hostCan("sync.setPaused"));
  EXPECT_TRUE(s.hostCan("app.open"));
  EXPECT_TRUE(s.hostCan("folder.serve"));

  s.sync = SyncState{.connected = true, .syncingFiles = 12};
  EXPECT_EQ(s.filesStillUploading(), 12);
  EXPECT_TRUE(s.syncConnected());
  s.sync.paused = true;
  EXPECT_EQ(s.filesStillUploading(), 0);
  s.sync.paused = false;
  s.sync.offlineChanges = 1;
  EXPECT_EQ(s.filesStillUploading(), 0);
  s.sync.offlineChanges = 0;
  s.sync.connected = false;
  EXPECT_EQ(s.filesStillUploading(), 0);
}

}  // namespace
}  // namespace fernwick::app::model
