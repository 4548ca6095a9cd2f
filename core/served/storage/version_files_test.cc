#include "core/served/storage/version_files.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "core/served/storage/test_support.h"
#include "lib/base/file_util.h"

namespace fernwick::served {
namespace {
using testing::FixedClock;

int64_t At(const char* utc_name) { return *ParseVersionTimestamp(utc_name); }

TEST(VersionName, Timestamps) {
  const int64_t t = At("2025-03-04-14-02-09-123Z.html");
  struct Case {
    int offset;
    const char* want;
  } cases[] = {{60, "2025-03-04-15-02-09-123+0100"},
               {0, "2025-03-04-14-02-09-123+0000"},
               {-330, "2025-03-04-08-32-09-123-0530"},
               {-900, "2025-03-03-23-02-09-123-1500"}};
  for (const auto& c : cases) {
    const std::string stamp = GenerateTimestamp(t, c.offset);
    EXPECT_EQ(stamp, c.want);
    EXPECT_EQ(ParseVersionTimestamp(stamp + ".html"), t) << stamp;
  }
}

TEST(VersionName, Parsing) {
  struct Case {
    const char* name;
    bool valid;
    bool zoned;
    int count;
    const char* stamp;
  } cases[] = {
      {"2025-03-04-15-02-09-123+0100.html", true, true, 0, "2025-03-04-15-02-09-123+0100"},
      {"2025-03-04-15-02-09-123+0100-001.html", true, true, 1, "2025-03-04-15-02-09-123+0100"},
      {"2025-03-04-15-02-09-123Z-042.png", true, true, 42, "2025-03-04-15-02-09-123Z"},
      {"2025-03-04-15-02-09-123.html", true, false, 0, "2025-03-04-15-02-09-123"},
      {"2025-03-04-15-02-09-123+0100", false, false, 0, ""},
      {"2025-03-04-15-02-09-123+0100.html.pinned", false, false, 0, ""},
      {".corvanta-ver-0123456789abcdef.tmp", false, false, 0, ""},
      {"a.html", false, false, 0, ""},
      {"2025-03-04-15-02-09-12+0100.html", false, false, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsVersionName(c.name), c.valid) << c.name;
    EXPECT_EQ(ParseVersionTimestamp(c.name).has_value(), c.zoned) << c.name;
    EXPECT_EQ(CollisionSuffix(c.name), c.count) << c.name;
    EXPECT_EQ(VersionStamp(c.name).value_or(""), c.stamp) << c.name;
  }
  EXPECT_EQ(BackupSiteName("notes/todo.HTML"), "notes/todo");
  EXPECT_EQ(BackupSiteName("a.Fernwick"), "a");
  EXPECT_EQ(BackupSiteName("a.htm"), "a.htm");
}

TEST(VersionName, NewestFirst) {
  VersionEntry a{"2025-03-04-15-02-09-123+0100.html", "", 0};
  VersionEntry a1{"2025-03-04-15-02-09-123+0100-001.html", "", 0};
  VersionEntry z{"2025-03-04-14-02-09-123Z.html", "", 0};  // the same instant as a
  VersionEntry nozone{"2030-01-01-00-00-00-000.html", "", At("2020-01-01-00-00-00-000Z.x")};
  EXPECT_EQ(CompareNewestFirst(a1, a), -1);
  EXPECT_EQ(CompareNewestFirst(a, a1), 1);
  EXPECT_EQ(CompareNewestFirst(a, z), 0);
  // A name without a zone sorts by its modification time.
  EXPECT_EQ(CompareNewestFirst(a, nozone), -1);

  // Sorting a list agrees with the comparison, ties keeping their order.
  std::vector<VersionEntry> list = {nozone, a, a1, z, VersionEntry{"2025-03-04-14-02-09-123+0100.html", "", 0}};
  std::vector<VersionEntry> want = list;
  std::stable_sort(want.begin(), want.end(),
                   [](const VersionEntry& x, const VersionEntry& y) { return CompareNewestFirst(x, y) < 0; });
  SortNewestFirst(list);
  ASSERT_EQ(list.size(), want.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].Name, want[i].Name) << i;
  EXPECT_EQ(list.front().Name, a1.Name);
  EXPECT_EQ(list.back().Name, nozone.Name);
}

class VersionFilesTest : public ::testing::Test {
 protected:
  base::ScopedTempDir tmp;
  int64_t now = At("2025-03-04-14-02-09-123Z.html");
  Clock clock = FixedClock(&now, 60);
  std::string Folder(const std::string& site) { return tmp.Sub(".corvanta/versions/" + site); }
};

TEST_F(VersionFilesTest, SameMillisecondAndClockSetBack) {
  auto v1 = CreateBackup(tmp.path(), "notes/todo", "one", nullptr, clock);
  auto v2 = CreateBackup(tmp.path(), "notes/todo", "two", nullptr, clock);
  ASSERT_TRUE(v1 && v2);
  EXPECT_EQ(v1->Filename, "2025-03-04-15-02-09-123+0100.html");
  EXPECT_EQ(v1->Full, Folder("notes/todo") + "/2025-03-04-15-02-09-123+0100.html");
  EXPECT_EQ(v2->Filename, "2025-03-04-15-02-09-123+0100-001.html");
  EXPECT_EQ(base::ReadFile(v1->Full).value(), "one");
  EXPECT_EQ(base::ReadFile(v2->Full).value(), "two");
  now -= 3600000;
  auto v3 = CreateBackup(tmp.path(), "notes/todo", "three", nullptr, clock);
  ASSERT_TRUE(v3);
  EXPECT_EQ(v3->Filename, "2025-03-04-15-02-09-123+0100-002.html");
  auto listed = ListVersions(Folder("notes/todo"));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].Name, v3->Filename);
  // Nothing but the versions is left in the folder.
  EXPECT_EQ(base::ListDir(Folder("notes/todo")).value().size(), 3u);
}

TEST_F(VersionFilesTest, APreparedVersionIsNamedWhenPublished) {
  auto first = CreateBackup(tmp.path(), "notes/todo", "one", nullptr, clock);
  ASSERT_TRUE(first);
  auto prepared = PrepareBackup(tmp.path(), "notes/todo", "prepared");
  ASSERT_TRUE(prepared) << prepared.error().message();
  // A version kept meanwhile comes before it.
  auto meanwhile = CreateBackup(tmp.path(), "notes/todo", "meanwhile", nullptr, clock);
  ASSERT_TRUE(meanwhile);
  auto published = PublishBackup(*prepared, nullptr, clock);
  ASSERT_TRUE(published);
  EXPECT_EQ(base::ReadFile(published->Full).value(), "prepared");
  auto listed = ListVersions(Folder("notes/todo"));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].Name, published->Filename);
  EXPECT_EQ(base::ListDir(Folder("notes/todo")).value().size(), 3u);

  // One not wanted leaves nothing behind.
  auto unwanted = PrepareBackup(tmp.path(), "notes/todo", "unwanted");
  ASSERT_TRUE(unwanted);
  EXPECT_EQ(base::ListDir(Folder("notes/todo")).value().size(), 4u);
  DiscardPrepared(*unwanted);
  EXPECT_EQ(base::ListDir(Folder("notes/todo")).value().size(), 3u);

  // A folder replaced by a link since is not published into.
  auto late = PrepareBackup(tmp.path(), "notes/todo", "late");
  ASSERT_TRUE(late);
  ASSERT_TRUE(base::RemoveAll(Folder("notes/todo")));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("elsewhere"), 0755));
  ASSERT_EQ(::symlink(tmp.Sub("elsewhere").c_str(), Folder("notes/todo").c_str()), 0);
  EXPECT_FALSE(PublishBackup(*late, nullptr, clock));
  EXPECT_TRUE(base::ListDir(tmp.Sub("elsewhere")).value().empty());
}

TEST_F(VersionFilesTest, AnotherWritersVersionIsSeen) {
  auto mine = CreateBackup(tmp.path(), "shared", "mine", nullptr, clock);
  ASSERT_TRUE(mine);
  // Another program keeps a version stamped an hour ahead (its clock runs
  // fast); the folder's time moves on as it does on a later clock tick.
  const std::string theirs = GenerateTimestamp(now + 3600000, 60) + ".html";
  ASSERT_TRUE(base::WriteFile(Folder("shared") + "/" + theirs, "theirs", 0644));
  struct timespec later[2] = {{0, UTIME_OMIT}, {1900000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Folder("shared").c_str(), later, 0), 0);
  now += 1;
  auto next = CreateBackup(tmp.path(), "shared", "next", nullptr, clock);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Filename, GenerateTimestamp(now + 3600000 - 1, 60) + "-001.html");
  EXPECT_EQ(ListVersions(Folder("shared"))[0].Name, next->Filename);
}

TEST_F(VersionFilesTest, NamesRunOutAndMoveOn) {
  const std::string folder = Folder("a");
  ASSERT_TRUE(base::MkdirAll(folder));
  // The newest existing name carries count 999: the next millisecond's plain name.
  ASSERT_TRUE(base::WriteFile(folder + "/2025-03-04-15-02-09-123+0100-999.html", "x"));
  auto moved = PublishVersion(folder, ".html", "y", clock);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Filename, "2025-03-04-15-02-09-124+0100.html");

  // Every name of the new stamp taken: no free name.
  const std::string full = Folder("b");
  ASSERT_TRUE(base::MkdirAll(full));
  now += 5000;
  const std::string stamp = GenerateTimestamp(now, 60);
  // Taken by dangling links, which cannot be examined, so the plan is the new stamp.
  ASSERT_TRUE(base::Symlink("missing", full + "/" + stamp + ".html"));
  for (int i = 1; i < 1000; ++i) ASSERT_TRUE(base::Symlink("missing", full + "/" + stamp + fmt::format("-{:03d}.html", i)));
  auto none = PublishVersion(full, ".html", "z", clock);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "No free backup name for " + stamp + ".html after 1000 attempts");
  auto left = base::ListDir(full);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->size(), 1000u);
  for (auto& e : *left) EXPECT_FALSE(e.name.ends_with(".tmp")) << e.name;
}

// 25 versions, one a day before now minus days_before_oldest.
std::vector<std::string> MakeVersions(const std::string& folder, int64_t now, int64_t newest_age_ms) {
  std::vector<std::string> names;
  EXPECT_TRUE(base::MkdirAll(folder));
  for (int i = 0; i < 25; ++i) {
    const std::string name = GenerateTimestamp(now - newest_age_ms - i * 86400000LL, 0) + ".html";
    EXPECT_TRUE(base::WriteFile(folder + "/" + name, "v"));
    names.push_back(name);  // newest first
  }
  return names;
}

TEST_F(VersionFilesTest, Pruning) {
  const int64_t day = 86400000;
  struct Case {
    const char* site;
    int64_t newest_age;
    bool pin_oldest;
    size_t removed;
  } cases[] = {{"young", 0, false, 0}, {"old", 61 * day, false, 5}, {"pinned", 61 * day, true, 4},
               {"future", -30 * day, false, 0}};
  for (const auto& c : cases) {
    const std::string folder = Folder(c.site);
    auto names = MakeVersions(folder, now, c.newest_age);
    if (c.pin_oldest) {
      ASSERT_TRUE(PinVersion(tmp.path(), folder, names.back()));
    }
    auto [kept, removed] = PruneSiteVersions(tmp.path(), folder, now);
    EXPECT_EQ(removed.size(), c.removed) << c.site;
    EXPECT_EQ(kept + removed.size(), 25u) << c.site;
    for (const auto& r : removed) {
      EXPECT_FALSE(base::Exists(folder + "/" + r));
      EXPECT_NE(r, names.front());
    }
    if (c.pin_oldest) {
      EXPECT_TRUE(base::Exists(folder + "/" + names.back()));
    }
  }
  // Recovered copies are never pruned.
  auto names = MakeVersions(tmp.Sub(".corvanta/recovered/r"), now, 61 * day);
  EXPECT_TRUE(PruneSiteVersions(tmp.path(), tmp.Sub(".corvanta/recovered/r"), now).second.empty());
}

TEST_F(VersionFilesTest, PrunesAtMostOnceAnHour) {
  const std::string folder = Folder("hourly");
  MakeVersions(folder, now, 61 * 86400000LL);
  std::vector<std::string> heard;
  VersionObserver obs;
  obs.console = [&](const std::string&, const std::string& msg) {
    if (msg.find("Pruned") != std::string::npos) heard.push_back(msg);
  };
  ASSERT_TRUE(CreateBackup(tmp.path(), "hourly", "new", &obs, clock));
  EXPECT_EQ(heard, std::vector<std::string>{"[BACKUP] Pruned 6 old version(s) from " + folder});
  MakeVersions(folder, now - 1000, 100 * 86400000LL);
  now += 60000;
  ASSERT_TRUE(CreateBackup(tmp.path(), "hourly", "newer", &obs, clock));
  EXPECT_EQ(heard.size(), 1u);
  now += 3600000;
  ASSERT_TRUE(CreateBackup(tmp.path(), "hourly", "later", &obs, clock));
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(VersionFilesTest, ObserverHearsTheBackup) {
  std::vector<std::string> heard;
  VersionObserver obs;
  obs.console = [&](const std::string& l, const std::string& m) { heard.push_back(l + " " + m); };
  obs.log = [&](const std::string& l, const std::string& t, const std::string& m, const std::vector<VersionField>& f) {
    heard.push_back(l + " " + t + " " + m + " " + f[0].value + " " + f[1].value);
  };
  obs.emit = [&](const std::string& e, const std::vector<VersionField>& f) {
    heard.push_back(e + " " + f[0].key + "=" + f[0].value);
  };
  auto v = CreateBackup(tmp.path(), "a", "x", &obs, clock);
  ASSERT_TRUE(v);
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "log [BACKUP] Created: .corvanta/versions/a/2025-03-04-15-02-09-123+0100.html",
                       "info BACKUP Backup created a 2025-03-04-15-02-09-123+0100.html",
                       "backup-created original=a"}));
}

TEST_F(VersionFilesTest, BinaryBackupsPinsAndRecentBytes) {
  auto png = CreateBinaryBackup(tmp.path(), "img/logo.png", "png", nullptr, clock);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->Full, Folder("img/logo") + "/2025-03-04-15-02-09-123+0100.png");
  auto bare = CreateBinaryBackup(tmp.path(), "LICENSE", "text", nullptr, clock);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Filename, "2025-03-04-15-02-09-123+0100");
  EXPECT_FALSE(IsVersionName(bare->Filename));

  auto pin = PinVersion(tmp.path(), Folder("img/logo"), "logo.png");
  ASSERT_FALSE(pin);
  EXPECT_EQ(pin.error().message(), "not a version name: logo.png");
  EXPECT_FALSE(PinVersion(tmp.path(), Folder("img/logo"), "2025-03-04-15-02-09-124+0100.png"));
  ASSERT_TRUE(PinVersion(tmp.path(), Folder("img/logo"), png->Filename));
  ASSERT_TRUE(PinVersion(tmp.path(), Folder("img/logo"), png->Filename));
  EXPECT_TRUE(VersionPinned(Folder("img/logo"), png->Filename));

  for (const char* bytes : {"a", "b", "c", "d"}) {
    ASSERT_TRUE(CreateBackup(tmp.path(), "r", bytes, nullptr, clock));
    now += 1;
  }
  EXPECT_EQ(RecentVersionHolding(Folder("r"), "d"), "2025-03-04-15-02-09-126+0100.html");
  EXPECT_EQ(RecentVersionHolding(Folder("r"), "b"), "2025-03-04-15-02-09-124+0100.html");
  EXPECT_EQ(RecentVersionHolding(Folder("r"), "a"), "");  // not among the three newest
  EXPECT_EQ(RecentVersionHolding(Folder("r"), "x"), "");
}

TEST_F(VersionFilesTest, RecoveredCopies) {
  auto ok = PublishRecoveredCopy(tmp.path(), "notes/a.HTML", "r", clock);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Full, tmp.Sub(".corvanta/recovered/notes/a/2025-03-04-15-02-09-123+0100.html"));
  for (const char* bad : {"a.txt", "/a.html", "a\\b.html", "a//b.html", "./a.html", "../a.html", ".x/a.html", ""}) {
    auto r = PublishRecoveredCopy(tmp.path(), bad, "r", clock);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "Invalid recovered document path");
  }
}

TEST_F(VersionFilesTest, PlantedLinksAreNeverWrittenThrough) {
  base::ScopedTempDir out;
  ASSERT_TRUE(base::WriteFile(out.Sub("keep.txt"), "mine"));
  const std::string before = testing::TreeState(out.path());
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/versions")));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/recovered")));
  ASSERT_TRUE(base::Symlink(out.path(), tmp.Sub(".corvanta/versions/b")));
  ASSERT_TRUE(base::Symlink(out.path(), tmp.Sub(".corvanta/recovered/b")));
  EXPECT_FALSE(CreateBackup(tmp.path(), "b", "x", nullptr, clock));
  EXPECT_FALSE(CreateBackup(tmp.path(), "b/inner", "x", nullptr, clock));
  EXPECT_FALSE(PublishRecoveredCopy(tmp.path(), "b.html", "x", clock));
  EXPECT_FALSE(PinVersion(tmp.path(), Folder("b"), "2025-03-04-15-02-09-123+0100.html"));
  MakeVersions(out.path(), now, 100 * 86400000LL);
  const std::string with_versions = testing::TreeState(out.path());
  EXPECT_TRUE(PruneSiteVersions(tmp.path(), Folder("b"), now).second.empty());
  EXPECT_EQ(testing::TreeState(out.path()), with_versions);
  EXPECT_FALSE(CreateBackup(tmp.path(), "../escape", "x", nullptr, clock));
  // Whole history roots as links.
  base::ScopedTempDir other;
  ASSERT_TRUE(base::MkdirAll(other.Sub(".corvanta")));
  ASSERT_TRUE(base::Symlink(out.path(), other.Sub(".corvanta/recovered")));
  ASSERT_TRUE(base::Symlink(out.path(), other.Sub(".corvanta/versions")));
  EXPECT_FALSE(PublishRecoveredCopy(other.path(), "a.html", "x", clock));
  EXPECT_FALSE(CreateBackup(other.path(), "a", "x", nullptr, clock));
  EXPECT_FALSE(CreateBinaryBackup(other.path(), "img/a.png", "x", nullptr, clock));
  EXPECT_TRUE(PruneSiteVersions(other.path(), other.Sub(".corvanta/versions"), now).second.empty());
  EXPECT_EQ(testing::TreeState(out.path()), with_versions);
  EXPECT_FALSE(base::Exists(tmp.Sub(".corvanta/escape")));
}

}  // namespace
}  // namespace fernwick::served
