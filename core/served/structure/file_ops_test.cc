#include "core/served/structure/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/served/storage/clock.h"
#include "core/served/storage/test_support.h"
#include "core/served/structure/error_code.h"
#include "lib/base/file_util.h"

namespace fernwick::structure {
namespace {

namespace fs = std::filesystem;

class FileOps : public ::testing::Test {
 protected:
  std::string P(const std::string& rel) const { return dir.Sub(rel); }
  void Put(const std::string& rel, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(fs::path(P(rel)).parent_path());
    std::ofstream(P(rel), std::ios::binary) << text;
    ::chmod(P(rel).c_str(), mode);
  }
  std::string Get(const std::string& rel) const { return base::ReadFile(P(rel)).value_or("<missing>"); }
  mode_t Mode(const std::string& rel) const {
    struct stat st {};
    return ::lstat(P(rel).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Entries of a folder whose names start with "." (temporaries left over).
  int Hidden(const std::string& rel) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(P(rel)))
      if (e.path().filename().string().starts_with(".")) ++n;
    return n;
  }
  base::ScopedTempDir dir;
};

TEST_F(FileOps, DestinationFreeOnlyForNothingOrTheSourceItself) {
  Put("a.html", "a");
  Put("b.html", "b");
  ASSERT_EQ(::link(P("a.html").c_str(), P("same.html").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", P("dangling.html").c_str()), 0);
  struct Case {
    std::string dst;
    std::string code;  // empty: free
  } cases[] = {
      {"new.html", ""}, {"same.html", ""}, {"b.html", "EEXIST"}, {"dangling.html", "EEXIST"},
  };
  for (const Case& c : cases) {
    auto st = DestinationFree(P("a.html"), P(c.dst));
    if (c.code.empty()) {
      EXPECT_TRUE(st) << c.dst << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.dst;
      EXPECT_EQ(ErrorCode(st.error()), c.code) << c.dst;
      EXPECT_EQ(st.error().message(), "rename " + P(c.dst) + ": File exists");
    }
  }
  // Below a file nothing can be examined: that error is the step's.
  auto under = DestinationFree(P("a.html"), P("b.html/x.html"));
  ASSERT_FALSE(under);
  EXPECT_EQ(ErrorCode(under.error()), "ENOTDIR");
}

TEST_F(FileOps, AFreeNameTakesTheTimeAndCountsUpWhileTaken) {
  Put("a.html", "a");
  Put(".trash/a.html", "old");
  Put(".trash/a.html.1000", "older");
  ASSERT_EQ(::link(P("a.html").c_str(), P("same.html").c_str()), 0);
  EXPECT_EQ(MoveAsideFromTaken(P("a.html"), P(".trash/new.html"), 1000).value(), "");
  EXPECT_EQ(MoveAsideFromTaken(P("a.html"), P("same.html"), 1000).value(), "");
  EXPECT_EQ(MoveAsideFromTaken(P("a.html"), P(".trash/a.html"), 1000).value(), ".1001");
  EXPECT_EQ(MoveAsideFromTaken(P("a.html"), P(".trash/a.html"), 2000).value(), ".2000");
}

TEST_F(FileOps, AMoveMakesItsParentsAndRefusesFoldersAcrossDevices) {
  Put("a.html", "a");
  EXPECT_FALSE(MoveEntry(P("a.html"), P("x/y/a.html"), true).value());
  EXPECT_EQ(Get("x/y/a.html"), "a");
  EXPECT_FALSE(fs::exists(P("a.html")));

  auto gone = MoveEntry(P("missing.html"), P("m.html"), true);
  ASSERT_FALSE(gone);
  EXPECT_EQ(ErrorCode(gone.error()), "ENOENT");
}

TEST_F(FileOps, AMoveAcrossDevicesCopiesTheFileAndRemovesTheSource) {
  struct stat here {}, there {};
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable second device at /dev/shm";
  const std::string far = "/dev/shm/fw-structure-" + served::RandomHexId(8);
  ASSERT_TRUE(base::MkdirAll(far, 0700));
  Put("a.html", "bytes", 0640);
  Put("d/b.html", "b");

  auto refused = MoveEntry(P("a.html"), far + "/a.html", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(ErrorCode(refused.error()), "EXDEV");
  EXPECT_EQ(Get("a.html"), "bytes");

  auto copied = MoveEntry(P("a.html"), far + "/a.html", true);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_TRUE(*copied);
  EXPECT_FALSE(fs::exists(P("a.html")));
  EXPECT_EQ(base::ReadFile(far + "/a.html").value_or(""), "bytes");
  struct stat st {};
  ASSERT_EQ(::stat((far + "/a.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  auto folder = MoveEntry(P("d"), far + "/d", true);
  EXPECT_FALSE(folder);
  EXPECT_EQ(Get("d/b.html"), "b");
  (void)base::RemoveAll(far);
}

TEST_F(FileOps, WriteExclusiveNeverReplacesAndLeavesNoTemporary) {
  Put("d/a.txt", "mine");
  auto st = WriteExclusive(P("d/a.txt"), "theirs", 0600);
  ASSERT_FALSE(st);
  EXPECT_EQ(ErrorCode(st.error()), "EEXIST");
  EXPECT_EQ(Get("d/a.txt"), "mine");
  ASSERT_TRUE(WriteExclusive(P("d/b.txt"), "new", 0640));
  EXPECT_EQ(Get("d/b.txt"), "new");
  EXPECT_EQ(Mode("d/b.txt"), 0640u);
  EXPECT_EQ(Hidden("d"), 0);
}

TEST_F(FileOps, LinksAreCopiedAsLinksAndNeverOverAnything) {
  ASSERT_EQ(::symlink("../elsewhere/t.html", P("l.html").c_str()), 0);
  Put("taken.html", "x");
  ASSERT_TRUE(CopySymlinkExclusive(P("l.html"), P("l2.html")));
  EXPECT_EQ(fs::read_symlink(P("l2.html")).string(), "../elsewhere/t.html");
  auto st = CopySymlinkExclusive(P("l.html"), P("taken.html"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "copy " + P("l.html") + " " + P("taken.html") + ": File exists");
  EXPECT_EQ(Get("taken.html"), "x");
}

TEST_F(FileOps, ADuplicateStripsPagesButKeepsBookkeepingExact) {
  const std::string page = "<html><body><p>keep</p>\n  <div data-paid-only>secret</div></body></html>";
  Put("src/a.html", page, 0640);
  Put("src/sub/B.HTML", page);
  Put("src/note.txt", "text <div data-paid-only>secret</div>", 0600);
  Put("src/.corvanta/versions/a/1.html", page);
  ASSERT_EQ(::symlink("a.html", P("src/link.html").c_str()), 0);
  ASSERT_EQ(::chmod(P("src/sub").c_str(), 0750), 0);

  ASSERT_TRUE(CopyStructure(P("src"), P("dst")));
  for (const std::string rel : {"dst/a.html", "dst/sub/B.HTML"}) {
    EXPECT_NE(Get(rel).find("<p>keep</p>"), std::string::npos) << rel;
    EXPECT_EQ(Get(rel).find("secret"), std::string::npos) << rel;
  }
  EXPECT_EQ(Get("dst/note.txt"), "text <div data-paid-only>secret</div>");
  EXPECT_EQ(Get("dst/.corvanta/versions/a/1.html"), page);
  EXPECT_EQ(fs::read_symlink(P("dst/link.html")).string(), "a.html");
  EXPECT_EQ(Mode("dst/a.html"), 0640u);
  EXPECT_EQ(Mode("dst/note.txt"), 0600u);
  EXPECT_EQ(Mode("dst/sub"), 0750u);
  EXPECT_EQ(Get("src/a.html"), page);

  // A second duplicate into a folder that already holds one of the files
  // stops there and leaves that file alone.
  Put("dst2/a.html", "mine");
  const std::string before = served::testing::TreeState(P("dst2"));
  auto again = CopyStructure(P("src/a.html"), P("dst2/a.html"));
  ASSERT_FALSE(again);
  EXPECT_EQ(ErrorCode(again.error()), "EEXIST");
  EXPECT_EQ(served::testing::TreeState(P("dst2")), before);
}

TEST_F(FileOps, AFolderIsNeverCopiedIntoItself) {
  Put("d/a.html", "a");
  auto st = CopyStructure(P("d"), P("d/sub/copy"));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("cannot hold its own copy"), std::string::npos) << st.error().message();
  EXPECT_FALSE(std::filesystem::exists(P("d/sub/copy")));
}

TEST_F(FileOps, PipesAndOtherSpecialFilesAreRefusedNotRead) {
  ASSERT_TRUE(base::MkdirAll(P("src"), 0755));
  ASSERT_EQ(::mkfifo(P("src/pipe").c_str(), 0644), 0);
  auto st = CopyStructure(P("src"), P("dst"));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("not a regular file"), std::string::npos) << st.error().message();
  EXPECT_FALSE(fs::exists(P("dst/pipe")));
  EXPECT_FALSE(CopyTreeExclusive(P("src"), P("dst3")));
  EXPECT_FALSE(CopyFileOverwriting(P("src/pipe"), P("out")));
}

}  // namespace
}  // namespace fernwick::structure
