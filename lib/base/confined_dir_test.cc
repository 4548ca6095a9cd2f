#include "lib/base/confined_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace base {
namespace {

TEST(ConfinedDir, PathsThatLeaveOrPassALinkFail) {
  std::string root = *MakeTempDir("fw-confined-");
  ASSERT_TRUE(MkdirAll(root + "/in/sub", 0755));
  ASSERT_TRUE(WriteFile(root + "/in/sub/f", "x", 0644));
  ASSERT_TRUE(Symlink(root + "/in/sub", root + "/in/link"));  // points inside
  ASSERT_TRUE(Symlink("/etc", root + "/in/out"));
  auto dir = ConfinedDir::Open(root + "/in");
  ASSERT_TRUE(dir.has_value());
  struct Case {
    std::string rel;
    bool opens;
  };
  for (const Case& c : std::vector<Case>{{"sub/f", true},
                                         {"link/f", false},
                                         {"out/passwd", false},
                                         {"../in/sub/f", false},
                                         {"/etc/passwd", false},
                                         {"link", false}}) {
    auto fd = dir->OpenFile(c.rel, O_RDONLY);
    EXPECT_EQ(fd.has_value(), c.opens) << c.rel;
    if (fd) ::close(*fd);
  }
  // A look at a link describes the link; a listing describes every entry.
  EXPECT_TRUE(S_ISLNK(dir->Lstat("link")->st_mode));
  EXPECT_TRUE(dir->Lstat("nothing").error().Is(kNotExist));
  auto entries = dir->List(".");
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 3u);
  EXPECT_FALSE(dir->List("link").has_value());
  (void)RemoveAll(root);
}

// Removing a tree takes links away without going where they point, and
// never leaves the folder.
TEST(ConfinedDir, RemoveTreeStaysInside) {
  ScopedTempDir t("fw-confined-");
  const std::string keep = t.Sub("keep");
  ASSERT_TRUE(MkdirAll(keep));
  ASSERT_TRUE(WriteFile(keep + "/f", "mine"));
  ASSERT_TRUE(MkdirAll(t.Sub("in/tree/deep")));
  ASSERT_TRUE(WriteFile(t.Sub("in/tree/deep/a"), "a"));
  ASSERT_TRUE(Symlink(keep, t.Sub("in/tree/to-keep")));
  ASSERT_TRUE(Symlink(keep, t.Sub("in/via")));
  auto dir = ConfinedDir::Open(t.Sub("in"));
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->RemoveTree("tree"));
  EXPECT_TRUE(dir->RemoveTree("tree"));  // gone already
  EXPECT_FALSE(dir->RemoveTree("../keep"));
  EXPECT_FALSE(dir->RemoveTree("via/f"));
  EXPECT_TRUE(dir->RemoveTree("via"));
  EXPECT_EQ(ReadFile(keep + "/f").value_or(""), "mine");
  EXPECT_EQ(dir->List(".")->size(), 0u);
}

}  // namespace
}  // namespace base
