#include "app/records/sync.h"

#include <gtest/gtest.h>

#include "app/records/host_wire_coding.h"
#include "app/records/move.h"

namespace fernwick::app::records {
namespace {

template <class T>
T SyncMustRead(std::string_view text) {
  auto r = HostWireCoding::Decode<T>(text);
  EXPECT_TRUE(r) << r.error().message() << "\n" << text;
  return r ? *r : T{};
}

// What a core that never connected writes.
constexpr std::string_view kNeverConnected =
    R"({"connected":false,"username":"","keySuffix":"","paused":false,"syncingFiles":0,"offlineChanges":0,)"
    R"("viewOnlyTeams":0,"lastFinishedAt":null,"fullName":""})";

TEST(WireSyncState, AbsentDateIsNullAbsentKeyStoreAndEverOnAreLeftOut) {
  WireSyncState s = SyncMustRead<WireSyncState>(kNeverConnected);
  EXPECT_EQ(s.keyStore, std::nullopt);
  EXPECT_EQ(s.everOn, std::nullopt);
  EXPECT_EQ(s.lastFinishedAt, std::nullopt);
  EXPECT_EQ(HostWireCoding::Encode(s), kNeverConnected);

  WireSyncState empty = SyncMustRead<WireSyncState>(
      R"({"connected":false,"username":"","keySuffix":"","paused":false,"syncingFiles":0,"offlineChanges":0,)"
      R"("viewOnlyTeams":0,"fullName":"","keyStore":"","everOn":false})");
  EXPECT_EQ(empty.keyStore, "");
  EXPECT_NE(empty, s);
  EXPECT_EQ(HostWireCoding::Encode(empty),
            R"({"connected":false,"username":"","keySuffix":"","paused":false,"syncingFiles":0,"offlineChanges":0,)"
            R"("viewOnlyTeams":0,"lastFinishedAt":null,"fullName":"","keyStore":"","everOn":false})");
}

TEST(WireSyncState, ConnectedStateKeepsItsKeyStore) {
  constexpr std::string_view kConnected =
      R"({"connected":true,"username":"alice","keySuffix":"9f2c","paused":true,"syncingFiles":3,)"
      R"("offlineChanges":0,"viewOnlyTeams":2,"lastFinishedAt":"2025-03-01T09:30:05.250Z","fullName":"Alice A.",)"
      R"("keyStore":"system","everOn":true})";
  WireSyncState s = SyncMustRead<WireSyncState>(kConnected);
  EXPECT_EQ(s.keyStore, "system");
  EXPECT_EQ(HostWireCoding::Encode(s), kConnected);
}

TEST(WireFolderSync, DownloadIsAlwaysWrittenRoleAndSetUpFailedOnlyWhenPresent) {
  constexpr std::string_view kOff =
      R"({"state":"off","files":0,"lastFinishedAt":null,"uploadedToday":0,"downloadedToday":0})";
  WireFolderSync off = SyncMustRead<WireFolderSync>(kOff);
  EXPECT_FALSE(off.role || off.download || off.setUpFailed || off.lastFinishedAt);
  EXPECT_EQ(HostWireCoding::Encode(off),
            R"({"state":"off","files":0,"lastFinishedAt":null,"uploadedToday":0,"downloadedToday":0,)"
            R"("download":null})");

  constexpr std::string_view kTeam =
      R"({"state":"not-a-state","files":0,"lastFinishedAt":"2025-03-01T09:30:05.000Z","uploadedToday":2,)"
      R"("downloadedToday":1,"role":"viewer","download":{"done":3,"total":10,"bytesDone":1024,"bytesTotal":4096},)"
      R"("setUpFailed":"the key was refused"})";
  WireFolderSync team = SyncMustRead<WireFolderSync>(kTeam);
  EXPECT_EQ(team.state, "not-a-state");
  EXPECT_EQ(team.download, (model::FirstDownload{3, 10, 1024, 4096}));
  EXPECT_EQ(HostWireCoding::Encode(team), kTeam);
  EXPECT_EQ(SyncMustRead<WireFolderSync>(HostWireCoding::Encode(team)), team);

  for (std::string_view bad :
       {R"({"state":"off","files":0,"uploadedToday":0,"downloadedToday":0,"download":{"done":1,"total":2,"bytesDone":3}})",
        R"({"state":"off","uploadedToday":0,"downloadedToday":0})"}) {
    EXPECT_FALSE(HostWireCoding::Decode<WireFolderSync>(bad)) << bad;
  }
}

TEST(WireMove, FoldersAreRequiredFlagsAndSkipsAreNot) {
  WireMove empty = SyncMustRead<WireMove>(R"({"state":"offered","folders":[]})");
  EXPECT_TRUE(empty.folders.empty());
  EXPECT_FALSE(empty.localRunning || empty.needsKey);
  EXPECT_EQ(HostWireCoding::Encode(empty), R"({"state":"offered","folders":[]})");

  constexpr std::string_view kSkipped =
      R"({"state":"done","folders":[{"id":"m2","name":"photos","port":8081,"address":"","synced":true,)"
      R"("skip":"not-connected"},{"id":"m3","name":"blog","port":8082,"address":"http://blog.fernwick.localhost:1"}],)"
      R"("localRunning":true,"needsKey":false})";
  WireMove skipped = SyncMustRead<WireMove>(kSkipped);
  ASSERT_EQ(skipped.folders.size(), 2u);
  EXPECT_EQ(skipped.folders[0].skip, "not-connected");
  EXPECT_EQ(skipped.folders[1].synced, std::nullopt);
  EXPECT_EQ(HostWireCoding::Encode(skipped), kSkipped);

  WireMove swapped = skipped;
  std::swap(swapped.folders[0], swapped.folders[1]);
  EXPECT_NE(swapped, skipped);
}

}  // namespace
}  // namespace fernwick::app::records
