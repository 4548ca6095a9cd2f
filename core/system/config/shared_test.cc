#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "core/system/config/config.h"
#include "core/system/config/config_testing.h"
#include "core/system/config/team_folders.h"

namespace fernwick::config {
namespace {

using testing::TempConfig;

// An identity that follows a folder across renames: its device and inode.
std::string InodeIdentity(const std::string& path) {
  auto st = base::Stat(path);
  if (!st || !st->is_dir) return "";
  return fmt::format("{}:{}", st->dev, st->ino);
}

TEST(SharedFolders, SwitchFollowsTheFolder) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  std::string share = t.MakeDir("Dropbox/share");
  t.MakeDir("Dropbox/share/sub/deeper");
  EXPECT_FALSE(c.SharedOn(share + "/sub/deeper/page.html", InodeIdentity));  // no entries at all

  auto bad = c.SetShared(t.Sub("missing"), "Dropbox", true, InodeIdentity);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "config: the folder's identity cannot be read");

  ASSERT_TRUE(c.SetShared(t.Sub("Dropbox/../Dropbox/share"), "Dropbox", false, InodeIdentity));
  ASSERT_TRUE(c.SetShared(share, "Dropbox", true, InodeIdentity));
  auto list = c.Snapshot().SharedFolders;
  ASSERT_EQ(list.size(), 1u);  // one entry per identity, the second path
  EXPECT_EQ(list[0].Path, share);
  EXPECT_EQ(list[0].At, "2024-01-02T03:04:05Z");

  EXPECT_TRUE(c.SharedOn(share + "/sub/deeper/page.html", InodeIdentity));
  EXPECT_TRUE(c.SharedFolderOn(share + "/sub", InodeIdentity));
  EXPECT_TRUE(c.SharedFolderFor(share, InodeIdentity));
  EXPECT_FALSE(c.SharedFolderFor(share + "/sub", InodeIdentity));

  std::string moved = t.Sub("Dropbox/renamed");
  ASSERT_TRUE(base::Rename(share, moved));
  EXPECT_TRUE(c.SharedOn(moved + "/sub/deeper/page.html", InodeIdentity));
  EXPECT_EQ(c.Snapshot().SharedFolders[0].Path, moved);

  // Every ancestor unreadable: not shared.
  EXPECT_FALSE(c.SharedOn(moved + "/sub/page.html", [](const std::string&) { return std::string(); }));
}

TEST(TeamFolders, MarkKeepsSinceAndSetsTheRecordMark) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_EQ(c.MarkTeamFolder(TeamFolder{}).error().message(), "team folder entry has no path");

  ASSERT_TRUE(c.MarkTeamFolder({"f1", "/team/a", "", "team", "7", "", {}}));
  EXPECT_TRUE(c.Snapshot().TeamRecord);
  EXPECT_EQ(c.Writes(), 1);  // the settings were saved with the mark
  ASSERT_TRUE(c.MarkTeamFolder({"f2", "/team/a", "idn", "team", "8", "2030-01-01T00:00:00Z", {}}));
  EXPECT_EQ(c.Writes(), 1);  // mark already set: no second save
  auto list = c.TeamFolderList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (TeamFolder{"f2", "/team/a", "idn", "team", "8", "2024-01-02T03:04:05Z", {}}));
  EXPECT_EQ(*base::ReadFile(c.TeamFoldersPath()), R"({
  "folders": [
    {
      "folderID": "f2",
      "path": "/team/a",
      "identity": "idn",
      "kind": "team",
      "key": "8",
      "since": "2024-01-02T03:04:05Z"
    }
  ]
})");
  EXPECT_EQ(base::Stat(c.TeamFoldersPath())->perm(), 0600u);
}

TEST(TeamFolders, FullAndUnreadableRecordsAreRefused) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  TeamFolders full;
  for (int i = 0; i < 512; i++) full.Folders.push_back({"", fmt::format("/t/{}", i), "", "team", "1", "", {}});
  ASSERT_TRUE(WriteTeamFolders(c.TeamFoldersPath(), full));
  std::string before = *base::ReadFile(c.TeamFoldersPath());
  EXPECT_EQ(c.MarkTeamFolder({"", "/t/new", "", "team", "1", "", {}}).error().message(), "team folder record is full");
  ASSERT_TRUE(c.MarkTeamFolder({"", "/t/3", "", "team", "2", "", {}}));  // an update still works
  EXPECT_FALSE(*base::ReadFile(c.TeamFoldersPath()) == before);

  ASSERT_TRUE(base::WriteFile(c.TeamFoldersPath(), "{\"folders\": 5}"));
  EXPECT_EQ(c.MarkTeamFolder({"", "/t/x", "", "team", "1", "", {}}).error().message(),
            fmt::format("team folder record {} does not parse", c.TeamFoldersPath()));
  EXPECT_TRUE(c.TeamFolderList().empty());
}

TEST(TeamFolders, UnknownFieldsSurviveARewrite) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  ASSERT_TRUE(base::MkdirAll(t.ConfigDir(), 0755));
  ASSERT_TRUE(base::WriteFile(c.TeamFoldersPath(), R"({"folders": [
    {"path": "/t/a", "kind": "team", "key": "1", "since": "2020-01-01T00:00:00Z", "color": "red"},
    {"path": "/t/b", "kind": "team", "future": {"x": [1, 2]}}], "revision": 3})"));
  ASSERT_TRUE(c.MarkTeamFolder({"", "/t/a", "", "team", "2", "", {}}));
  EXPECT_EQ(*base::ReadFile(c.TeamFoldersPath()), R"({
  "folders": [
    {
      "path": "/t/a",
      "kind": "team",
      "key": "2",
      "since": "2020-01-01T00:00:00Z",
      "color": "red"
    },
    {
      "path": "/t/b",
      "kind": "team",
      "future": {
        "x": [
          1,
          2
        ]
      }
    }
  ],
  "revision": 3
})");
}

TEST(Scope, FromTheTeamRecord) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  std::string team = t.MakeDir("team");
  std::string other = t.MakeDir("other");
  t.MakeDir("team/sub");
  std::string link = t.Sub("link");
  ASSERT_TRUE(base::Symlink(team, link));

  const Scope local{"local", ""};
  const Scope unknown{"unknown", "unknown"};
  EXPECT_EQ(c.ScopeOf(team + "/a.html", InodeIdentity), local);  // no file, no mark

  ASSERT_TRUE(c.MarkTeamFolder({"", team, "", "team", "42", "", {}}));
  ASSERT_TRUE(c.MarkTeamFolder({"", other, "", "personal", "9", "", {}}));
  const Scope team42{"team", "team:42"};
  EXPECT_EQ(c.ScopeOf(team, {}), team42);
  EXPECT_EQ(c.ScopeOf(team + "/sub/a.html", {}), team42);
  EXPECT_EQ(c.ScopeOf(link + "/sub/a.html", {}), team42);  // another path to the same folder
  EXPECT_EQ(c.ScopeOf(team + "x/a.html", {}), local);
  EXPECT_EQ(c.ScopeOf(other + "/a.html", {}), local);  // not of kind "team"

  // By identity when the recorded path is stale.
  ASSERT_TRUE(c.MarkTeamFolder({"", "/old/place", InodeIdentity(other), "team", "7", "", {}}));
  EXPECT_EQ(c.ScopeOf(other + "/a.html", InodeIdentity), (Scope{"team", "team:7"}));
  EXPECT_EQ(c.ScopeOf(other + "/a.html", {}), local);

  ASSERT_TRUE(base::Remove(c.TeamFoldersPath()));
  EXPECT_EQ(c.ScopeOf(team + "/a.html", InodeIdentity), unknown);  // lost after being written
  ASSERT_TRUE(base::WriteFile(c.TeamFoldersPath(), "not json"));
  EXPECT_EQ(c.ScopeOf(team + "/a.html", InodeIdentity), unknown);
}

}  // namespace
}  // namespace fernwick::config
