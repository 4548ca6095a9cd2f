#include "core/system/platform/folder_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "core/system/platform/anchor.h"
#include "core/system/platform/volume_uuid.h"

namespace fernwick::platform {
namespace {

const std::string kUUID = "0123456789ABCDEF0123456789ABCDEF";
const std::string kOtherUUID = "FEDCBA9876543210FEDCBA9876543210";

DirState State(uint64_t dev, uint64_t ino, std::string uuid = "") { return {dev, ino, std::move(uuid), true}; }

class FolderIdentityFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fw-ident-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST(IdentityTextTest, FormsByVolume) {
  EXPECT_EQ(IdentityText(State(2049, 12345, kUUID)), "v2:" + kUUID + ":12345");
  EXPECT_EQ(IdentityText(State(2049, 12345)), "2049:12345");
  EXPECT_EQ(IdentityText(DirState{}), "");
}

TEST(MatchPinTest, StoredIdentities) {
  const DirState home_same = State(1, 2, kUUID);
  const DirState home_other = State(1, 2, kOtherUUID);
  struct Case {
    const char* name;
    std::string stored;
    DirState current, home;
    bool match;
  } cases[] = {
      {"same v2", "v2:" + kUUID + ":100", State(7, 100, kUUID), home_other, true},
      {"v2 with another inode", "v2:" + kUUID + ":101", State(7, 100, kUUID), home_same, false},
      {"v2 with another UUID, same device", "v2:" + kOtherUUID + ":100", State(7, 100, kUUID), home_same, false},
      {"legacy, same device and inode", "7:100", State(7, 100, kUUID), DirState{}, true},
      {"legacy on a volume without UUID", "7:100", State(7, 100), DirState{}, true},
      {"legacy, other device, home volume", "9:100", State(7, 100, kUUID), home_same, true},
      {"legacy, other device, other volume", "9:100", State(7, 100, kUUID), home_other, false},
      {"legacy, other device, no UUIDs", "9:100", State(7, 100), State(1, 2), false},
      {"legacy, other inode", "7:101", State(7, 100, kUUID), home_same, false},
      {"legacy with a non-numeric half", "7:10a", State(7, 100), DirState{}, false},
      {"legacy without a colon", "7100", State(7, 100), DirState{}, false},
      {"empty", "", State(7, 100), DirState{}, false},
      {"unreadable folder", "", DirState{}, DirState{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchPin(c.stored, c.current, c.home), c.match) << c.name;
}

// A device number is reused by the next volume mounted after one was
// removed: a remembered UUID is asked again once it is a few seconds old.
TEST(VolumeUUIDCacheTest, ForgetsAfterAFewSeconds) {
  VolumeUUIDCache cache;
  int asked = 0;
  std::string current = "AAAA";
  auto look_up = [&](dev_t) {
    asked++;
    return current;
  };
  auto t0 = VolumeUUIDCache::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(cache.Get(7, t0, look_up), "AAAA");
  current = "BBBB";  // another stick on the same device number
  EXPECT_EQ(cache.Get(7, t0 + std::chrono::seconds(1), look_up), "AAAA");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(cache.Get(7, t0 + VolumeUUIDCache::kKeep, look_up), "BBBB");
  EXPECT_EQ(asked, 2);
}

TEST(UUIDTextTest, OnlyWholeNonZeroUUIDs) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"0123abcd-4567-89ef-0123-456789abcdef", "0123ABCD456789EF0123456789ABCDEF"},
      {"0123ABCD456789EF0123456789ABCDEF", "0123ABCD456789EF0123456789ABCDEF"},
      {"00000000-0000-0000-0000-000000000000", ""},
      {"ABCD-1234", ""},          // FAT serial
      {"0123456789ABCDEF", ""},   // NTFS id
      {"0123abcd-4567-89ef-0123-456789abcdeg", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UUIDText(c.in), c.want) << c.in;
}

TEST_F(FolderIdentityFsTest, ProbesTheUUIDOfAFileSystemImage) {
  if (system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.ext4 is not installed";
  std::string image = dir_ + "/vol.img";
  std::string cmd = "truncate -s 4M " + image + " && mkfs.ext4 -q -F -U 0123abcd-4567-89ef-0123-456789abcdef " +
                    image + " >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(ProbeVolumeUUID(image), "0123ABCD456789EF0123456789ABCDEF");
  EXPECT_EQ(ProbeVolumeUUID(dir_), "");
}

TEST_F(FolderIdentityFsTest, IdentityFollowsARenameAndChangesWhenReplaced) {
  std::string a = dir_ + "/served", b = dir_ + "/renamed", fresh = dir_ + "/fresh";
  ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
  std::string before = DirIdentity(a);
  ASSERT_FALSE(before.empty());
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  std::string want_tail = ":" + std::to_string(st.st_ino);
  EXPECT_TRUE(before.ends_with(want_tail)) << before;
  std::string uuid = VolumeUUID(st.st_dev);
  EXPECT_EQ(before, uuid.empty() ? std::to_string(st.st_dev) + want_tail : "v2:" + uuid + want_tail);

  ASSERT_EQ(rename(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(DirIdentity(b), before);
  auto m = MatchDirIdentity(b, before, getenv("HOME") ? getenv("HOME") : "/");
  EXPECT_TRUE(m.match);
  EXPECT_EQ(m.current, before);

  // Another folder put in its place.
  ASSERT_EQ(mkdir(fresh.c_str(), 0700), 0);
  ASSERT_EQ(rename(fresh.c_str(), a.c_str()), 0);
  EXPECT_NE(DirIdentity(a), before);
  EXPECT_FALSE(MatchDirIdentity(a, before, "/").match);

  EXPECT_EQ(DirIdentity(dir_ + "/missing"), "");
  auto missing = MatchDirIdentity(dir_ + "/missing", before, "/");
  EXPECT_FALSE(missing.match);
  EXPECT_EQ(missing.current, "");
}

TEST_F(FolderIdentityFsTest, FilesHaveIdentitiesToo) {
  std::string f = dir_ + "/doc.html";
  std::ofstream(f) << "x";
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_TRUE(DirIdentity(f).ends_with(":" + std::to_string(st.st_ino)));
}

TEST_F(FolderIdentityFsTest, AnchorsPinOneFile) {
  std::string f = dir_ + "/doc.html";
  std::ofstream(f) << "one";
  auto a1 = Anchor::New(f);
  auto a2 = Anchor::New(f);
  ASSERT_TRUE(a1.has_value() && a2.has_value());
  EXPECT_TRUE(a1->Same(*a2));
  EXPECT_EQ(RealPath(a1->fd()).value_or(""), f);

  // Moved: the anchor follows it.
  std::string moved = dir_ + "/moved.html";
  ASSERT_EQ(rename(f.c_str(), moved.c_str()), 0);
  EXPECT_EQ(RealPath(a1->fd()).value_or(""), moved);

  // Replaced by a new file at the same path: not the same.
  std::string tmp = dir_ + "/tmp.html";
  std::ofstream(tmp) << "two";
  ASSERT_EQ(rename(tmp.c_str(), moved.c_str()), 0);
  auto a3 = Anchor::New(moved);
  ASSERT_TRUE(a3.has_value());
  EXPECT_FALSE(a1->Same(*a3));
  auto gone = RealPath(a1->fd());  // the anchored inode has no name left
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().Is(base::kNotExist));

  a2->Close();
  a2->Close();
  EXPECT_FALSE(a1->Same(*a2));
  EXPECT_FALSE(Anchor().Same(Anchor()));
}

TEST_F(FolderIdentityFsTest, AnchorRefusesWhatIsNotARegularFile) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {dir_, fifo}) {
    auto a = Anchor::New(p);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().message(), "anchor " + p + ": not a regular file");
  }
  auto missing = Anchor::New(dir_ + "/missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(base::kNotExist));
}

}  // namespace
}  // namespace fernwick::platform
