#include "app/controls/sync_controls.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls {
namespace {

using model::Folder;
using model::FolderOrigin;
using model::WaitingItem;
namespace State = model::FolderSyncState;

Folder SyncedFolder(std::string id, bool here, std::string_view state = State::upToDate,
                    FolderOrigin origin = FolderOrigin::team("Design Team")) {
  Folder f;
  f.id = id;
  f.name = id;
  f.path = "~/Corvanta/" + id;
  f.origin = std::move(origin);
  f.onThisMac = here;
  f.syncState = std::string(state);
  return f;
}

WaitingItem Waits(std::string id, WaitingItem::Kind kind, std::optional<std::string> subject) {
  return {.id = std::move(id), .kind = kind, .title = "t", .detail = "", .subjectID = std::move(subject)};
}

TEST(SyncControls, TheKeyIsRefusedWhileItsItemIsListedSeenOrNot) {
  model::HostSnapshot s;
  s.sync.connected = true;
  EXPECT_FALSE(SyncControls::keyRefused(s));
  s.waiting = {Waits("c", WaitingItem::Kind::conflict, "f")};
  EXPECT_FALSE(SyncControls::keyRefused(s));
  s.waiting.push_back(Waits("k", WaitingItem::Kind::syncKeyRefused, std::nullopt));
  EXPECT_TRUE(SyncControls::keyRefused(s));
  s.waiting.back().seen = true;
  s.waiting.push_back(Waits("k2", WaitingItem::Kind::syncKeyRefused, std::nullopt));
  EXPECT_TRUE(SyncControls::keyRefused(s));
}

TEST(SyncControls, TheStatusLineOfTheAccount) {
  struct Case {
    bool paused;
    int64_t files;
    const char* lastFinished;
    const char* want;
  };
  const Case cases[] = {
      {true, 4, "10:42", "Syncing paused"},
      {false, 1, "10:42", "Syncing 1 file\u2026 \u00b7 last finished 10:42"},
      {false, 3, "", "Syncing 3 files\u2026"},
      {false, 0, "", "Up to date"},
      {false, 0, "10:42", "Up to date \u00b7 last finished 10:42"},
      {false, -2, "", "Up to date"},
  };
  for (const Case& c : cases) {
    model::SyncState sync{.connected = true, .syncingFiles = c.files, .paused = c.paused, .lastFinished = c.lastFinished};
    EXPECT_EQ(SyncControls::status(sync), c.want) << c.files << " " << c.paused;
  }
}

TEST(SyncControls, FoldersHereComeFirstEachPartInTheSnapshotsOrder) {
  model::HostSnapshot s;
  s.folders = {SyncedFolder("A", false), SyncedFolder("local", true, State::off, FolderOrigin::local()),
               SyncedFolder("B", true, State::upToDate, FolderOrigin::account("alice")), SyncedFolder("C", false),
               SyncedFolder("D", true)};
  std::vector<std::string> ids;
  for (const Folder& f : SyncControls::orderedFolders(s)) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "D", "A", "C"}));

  s.folders = {SyncedFolder("local", true, State::off, FolderOrigin::local())};
  EXPECT_TRUE(SyncControls::orderedFolders(s).empty());
}

TEST(SyncControls, DotsWordsAndConflictsOfAFolder) {
  const std::vector<WaitingItem> twoForB = {Waits("1", WaitingItem::Kind::conflict, "B"),
                                            Waits("2", WaitingItem::Kind::conflict, "B")};
  const std::vector<WaitingItem> others = {Waits("1", WaitingItem::Kind::conflict, "X"),
                                           Waits("2", WaitingItem::Kind::conflict, std::nullopt),
                                           Waits("3", WaitingItem::Kind::folderMissing, "B")};
  struct Case {
    const char* what;
    bool here;
    std::string_view state;
    std::optional<model::FirstDownload> download;
    bool paused;
    std::vector<WaitingItem> waiting;
    StatusDotKind dot;
    const char* word;
    int64_t conflicts;
  };
  const model::FirstDownload threeOf12{.done = 3, .total = 12};
  const model::FirstDownload noTotal{.done = 3, .total = 0};
  const Case cases[] = {
      {"first download", true, State::syncing, threeOf12, false, {}, StatusDotKind::blue, "downloading 3 of 12", 0},
      {"syncing, no download", true, State::syncing, std::nullopt, false, {}, StatusDotKind::blue, "syncing", 0},
      {"download without total", true, State::syncing, noTotal, false, {}, StatusDotKind::blue, "syncing", 0},
      {"up to date", true, State::upToDate, std::nullopt, false, {}, StatusDotKind::green, "up to date", 0},
      {"up to date with two conflicts", true, State::upToDate, std::nullopt, false, twoForB, StatusDotKind::amber,
       "up to date", 2},
      {"items of others", true, State::upToDate, std::nullopt, false, others, StatusDotKind::green, "up to date", 0},
      {"conflicts without items", true, State::conflicts, std::nullopt, false, {}, StatusDotKind::amber, "needs you",
       0},
      {"its own pause", true, State::paused, std::nullopt, false, {}, StatusDotKind::muted, "paused", 0},
      {"off", true, State::off, std::nullopt, false, {}, StatusDotKind::muted, "not syncing", 0},
      {"unknown word", true, "resting", std::nullopt, false, {}, StatusDotKind::muted, "not syncing", 0},
      {"account paused, syncing", true, State::syncing, threeOf12, true, {}, StatusDotKind::muted, "paused", 0},
      {"account paused, conflicts", true, State::upToDate, std::nullopt, true, twoForB, StatusDotKind::muted, "paused",
       2},
      {"not here", false, State::upToDate, std::nullopt, false, twoForB, StatusDotKind::muted, "up to date", 2},
      {"not here, conflicts", false, State::conflicts, std::nullopt, false, {}, StatusDotKind::muted, "needs you", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::HostSnapshot s;
    s.sync.connected = true;
    s.sync.paused = c.paused;
    s.waiting = c.waiting;
    Folder f = SyncedFolder("B", c.here, c.state);
    f.download = c.download;
    s.folders = {f};
    EXPECT_EQ(SyncControls::dot(f, s), c.dot);
    EXPECT_EQ(SyncControls::stateWord(f, s), c.word);
    EXPECT_EQ(SyncControls::conflicts(f, s), c.conflicts);
  }
}

}  // namespace
}  // namespace fernwick::app::controls
