#include "lib/base/confined_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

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

// A folder's real path opens only while no link lies on it, and a file
// opened to read is kept only when it is a regular one; a pipe is refused
// at once rather than waited on.
TEST(ConfinedDir, RealPathsAndRegularFilesOpenAsJudged) {
  ScopedTempDir t("fw-confined-");
  ASSERT_TRUE(MkdirAll(t.Sub("real/in")));
  const std::string real = *filepath::EvalSymlinks(t.Sub("real"));
  ASSERT_TRUE(WriteFile(real + "/in/f", "xyz", 0644));
  ASSERT_TRUE(Symlink("f", real + "/in/g"));
  ASSERT_EQ(::mkfifo((real + "/in/pipe").c_str(), 0644), 0);
  ASSERT_TRUE(Symlink(real, t.Sub("link")));
  const struct {
    std::string path;
    int err;  // 0: opens
  } folders[] = {
      {real + "/in", 0},
      {*filepath::EvalSymlinks(t.Sub("link")) + "/in", 0},
      {t.Sub("link") + "/in", ELOOP},
      {real + "/in/f", ENOTDIR},
      {real + "/none", ENOENT},
  };
  for (const auto& c : folders) {
    auto dir = ConfinedDir::OpenWithoutLinks(c.path);
    EXPECT_EQ(dir ? 0 : dir.error().Errno(), c.err) << c.path;
  }
  EXPECT_TRUE(ConfinedDir::OpenWithoutLinks("real/in").error().Is(kInvalid));

  auto dir = ConfinedDir::OpenWithoutLinks(real + "/in");
  ASSERT_TRUE(dir);
  struct stat st {};
  auto fd = dir->OpenRegular("f", st);
  ASSERT_TRUE(fd);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(ReadUpTo(*fd, 10).value_or(""), "xyz");
  CloseDescriptor(*fd);
  const struct {
    std::string rel;
    std::string_view code;
  } refused[] = {{"pipe", kInvalid}, {".", kInvalid}, {"g", ""}, {"none", kNotExist}};
  for (const auto& c : refused) {
    auto no = dir->OpenRegular(c.rel, st);
    ASSERT_FALSE(no) << c.rel;
    if (!c.code.empty()) {
      EXPECT_TRUE(no.error().Is(c.code)) << c.rel << ": " << no.error().message();
    }
  }
}

}  // namespace
}  // namespace base
