#include "core/system/paths/pathrel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/system/paths/case_fold.h"
#include "core/system/paths/path_rules.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pathrel {
namespace {

TEST(SameOrBelow, TextsAreCleanedBeforeTheyCompare) {
  struct Case {
    std::string path, base;
    bool want;
  };
  const Case cases[] = {
      {"/a/b/c", "/a/b/", true},
      {"/a/b", "/a/b", true},
      {"/a/bc", "/a/b", false},    // whole names only
      {"/a/b/../c", "/a/b", false},  // climbs out of the base once cleaned
      {"/a/b/./c", "/a/b", true},
      {"/a//b/c", "/a/b/..//b", true},
      {"/x", "/", true},
      {"/x", "", true},  // an empty base is the root
      {"relative", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameOrBelow(c.path, c.base), c.want) << c.path << " in " << c.base;
}

TEST(SameOrBelow, FallsBackOnFileIdentity) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("real/inner")));
  ASSERT_TRUE(base::Symlink(tmp.Sub("real"), tmp.Sub("link")));
  EXPECT_TRUE(SameOrBelow(tmp.Sub("link/inner/missing.html"), tmp.Sub("real")));
  EXPECT_TRUE(SameOrBelow(tmp.Sub("real/inner"), tmp.Sub("link")));
  EXPECT_FALSE(SameOrBelow(tmp.Sub("elsewhere/x"), tmp.Sub("real")));
  EXPECT_FALSE(SameOrBelow(tmp.Sub("link/../x"), tmp.Sub("real")));
}

TEST(RealPath, ResolvesTheDeepestExistingAncestor) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("private/tmp")));
  ASSERT_TRUE(base::Symlink(tmp.Sub("private/tmp"), tmp.Sub("tmp")));
  auto got = RealPath(tmp.Sub("tmp/new/deeper/file"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, tmp.Sub("private/tmp/new/deeper/file"));
  auto whole = RealPath(tmp.Sub("tmp"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, tmp.Sub("private/tmp"));
}

TEST(Relate, AllFourRelations) {
  EXPECT_EQ(Relate("/x/y", "/x/y"), Relation::kSame);
  EXPECT_EQ(Relate("/x/y", "/x"), Relation::kFirstBelow);
  EXPECT_EQ(Relate("/x", "/x/y"), Relation::kSecondBelow);
  EXPECT_EQ(Relate("/x", "/z"), Relation::kApart);
}

TEST(CaseFold, VolumeAnswerComesFromTheFolderItself) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::WriteFile(tmp.Sub("Notes.html"), "x"));
  // The test folders live on a volume where case counts (tmpfs, ext4).
  EXPECT_FALSE(CaseInsensitiveAt(tmp.Sub("Notes.html")));
  EXPECT_FALSE(CaseInsensitiveAt(tmp.Sub("missing/deeper/x.html")));
  SetCaseInsensitiveForTesting(1);
  EXPECT_TRUE(CaseInsensitiveAt(tmp.Sub("Notes.html")));
  SetCaseInsensitiveForTesting(-1);
  EXPECT_EQ(FoldCase("/Home/ÄRGER/Notes.HTML"), "/home/ärger/notes.html");
}

// Two names of one file are no sign of a folder that ignores case, nor is
// a folder where nothing can be written.
TEST(CaseFold, HardLinksLeaveCaseCounting) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("pair"), 0755));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("pair/index.html"), "x"));
  ASSERT_EQ(::link(tmp.Sub("pair/index.html").c_str(), tmp.Sub("pair/INDEX.HTML").c_str()), 0);
  EXPECT_FALSE(CaseInsensitiveAt(tmp.Sub("pair/index.html")));
  EXPECT_FALSE(ProbeCaseInsensitiveDir(tmp.Sub("pair")).value());
  // The probe leaves nothing behind.
  EXPECT_EQ(base::ListDir(tmp.Sub("pair"))->size(), 2u);
}

TEST(CaseFold, ReadOnlyFoldersLeaveCaseCounting) {
  base::ScopedTempDir tmp;
  const std::string locked = tmp.Sub("locked");
  ASSERT_TRUE(base::MkdirAll(locked, 0555));
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  // 0: the folder is looked at and read-only to this user, and neither
  // answer takes it for a folder that ignores case.
  auto outcome = [&] {
    if (::access(locked.c_str(), R_OK | X_OK) != 0 || ::access(locked.c_str(), W_OK) == 0) return 3;
    if (ProbeCaseInsensitiveDir(locked).has_value()) return 1;
    return CaseInsensitiveAt(locked + "/Notes.html") ? 2 : 0;
  };
  if (::access(locked.c_str(), W_OK) != 0) {
    EXPECT_EQ(outcome(), 0);
  } else {
    // This user writes anywhere (root): the look is taken by one who cannot.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0711), 0);
    for (std::string dir = base::filepath::Dir(tmp.path()); dir.size() > 1; dir = base::filepath::Dir(dir)) {
      struct stat st {};
      ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
      if ((st.st_mode & 0001) == 0) GTEST_SKIP() << dir << " is closed to other users";
    }
    EXPECT_EXIT(
        {
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(4);
          _exit(outcome());
        },
        testing::ExitedWithCode(0), "");
  }
  ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
}

TEST(PathRules, EverythingLiesUnderTheRoot) {
  SetCaseInsensitiveForTesting(0);
  EXPECT_TRUE(EqualOrUnder("/a/b", "/"));
  EXPECT_TRUE(EqualOrUnder("/a/b", "/a"));
  EXPECT_FALSE(EqualOrUnder("/ab", "/a"));
  SetCaseInsensitiveForTesting(-1);
}

}  // namespace
}  // namespace fernwick::pathrel
