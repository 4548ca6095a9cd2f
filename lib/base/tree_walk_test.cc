#include "lib/base/tree_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// root/.hidden/h, root/a/y/deep, root/a/z.html, root/b.txt, root/c -> a, root/fifo
struct TreeWalkFixture : ::testing::Test {
  ScopedTempDir tmp;
  std::string root = tmp.Sub("root");
  void SetUp() override {
    for (const char* d : {"root/.hidden", "root/a/y"}) ASSERT_TRUE(MkdirAll(tmp.Sub(d)));
    ASSERT_TRUE(WriteFile(tmp.Sub("root/.hidden/h"), "h"));
    ASSERT_TRUE(WriteFile(tmp.Sub("root/a/y/deep"), "deep"));
    ASSERT_TRUE(WriteFile(tmp.Sub("root/a/z.html"), "zz"));
    ASSERT_TRUE(WriteFile(tmp.Sub("root/b.txt"), "bbb"));
    ASSERT_TRUE(Symlink("a", tmp.Sub("root/c")));
    ASSERT_EQ(::mkfifo(tmp.Sub("root/fifo").c_str(), 0600), 0);
  }
};

std::string KindName(TreeWalk::Kind k) {
  switch (k) {
    case TreeWalk::Kind::kDir: return "dir";
    case TreeWalk::Kind::kRegular: return "file";
    case TreeWalk::Kind::kSymlink: return "link";
    case TreeWalk::Kind::kOther: return "other";
  }
  return "?";
}

TEST_F(TreeWalkFixture, DepthFirstInLexicalOrderEnteringOnlyWhatIsAskedFor) {
  // Every folder entered (the link to a never), then only those not named ".hidden".
  struct Case {
    bool hidden;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {true,
       {"1 dir .hidden", "2 file .hidden/h", "1 dir a", "2 dir a/y", "3 file a/y/deep", "2 file a/z.html",
        "1 file b.txt", "1 link c", "1 other fifo"}},
      {false,
       {"1 dir .hidden", "1 dir a", "2 dir a/y", "3 file a/y/deep", "2 file a/z.html", "1 file b.txt", "1 link c",
        "1 other fifo"}},
  };
  for (const Case& c : cases) {
    auto walk = TreeWalk::Open(root + "//");
    ASSERT_TRUE(walk);
    std::vector<std::string> got;
    while (walk->Next()) {
      ASSERT_EQ(walk->path(), root + "/" + walk->path().substr(root.size() + 1));
      ASSERT_TRUE(walk->path().ends_with("/" + std::string(walk->name())));
      got.push_back(std::to_string(walk->depth()) + " " + KindName(walk->kind()) + " " +
                    walk->path().substr(root.size() + 1));
      if (walk->name() == ".hidden" && !c.hidden) continue;
      bool entered = walk->Enter();
      EXPECT_EQ(entered, walk->kind() == TreeWalk::Kind::kDir) << walk->path();
    }
    EXPECT_EQ(got, c.want);
    EXPECT_FALSE(walk->Next());
  }
}

TEST_F(TreeWalkFixture, EntriesAreExaminedAndOpenedThroughTheirFolder) {
  auto walk = TreeWalk::Open(root);
  ASSERT_TRUE(walk);
  // The folders are held open: moving the tree away leaves the walk on it.
  ASSERT_TRUE(walk->Next());  // .hidden
  ASSERT_TRUE(walk->Next());  // a
  ASSERT_TRUE(walk->Enter());
  ASSERT_TRUE(Rename(root, tmp.Sub("moved")));
  std::vector<std::string> read;
  while (walk->Next()) {
    const std::string name(walk->name());
    auto info = walk->Stat();
    auto file = walk->OpenFile();
    if (name == "fifo" || name == "c" || name == "y") {
      // Special files, links and folders are not opened as files; links are
      // examined, not followed.
      EXPECT_FALSE(file) << name;
      ASSERT_TRUE(info) << name;
      EXPECT_EQ(info->is_symlink, name == "c");
      if (name == "y") walk->Enter();
      continue;
    }
    ASSERT_TRUE(info) << name;
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(file->size(), info->size);
    EXPECT_EQ(file->mtime(), info->mtime);
    std::string bytes = "left over from a longer file";
    ASSERT_TRUE(file->ReadAllInto(bytes));
    read.push_back(name + "=" + bytes);
  }
  EXPECT_EQ(read, (std::vector<std::string>{"deep=deep", "z.html=zz", "b.txt=bbb"}));
}

TEST(TreeWalk, OpenFailsOnAMissingRootOrAFile) {
  ScopedTempDir tmp;
  auto missing = TreeWalk::Open(tmp.Sub("none"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kNotExist));
  ASSERT_TRUE(WriteFile(tmp.Sub("f"), "x"));
  EXPECT_FALSE(TreeWalk::Open(tmp.Sub("f")));
  ASSERT_TRUE(MkdirAll(tmp.Sub("empty")));
  auto empty = TreeWalk::Open(tmp.Sub("empty"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->Next());
}

}  // namespace
}  // namespace base
