#include "core/system/paths/pathrel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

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

// Two names of one file are no sign of a folder that ignores case.
TEST(CaseFold, HardLinksLeaveCaseCounting) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("pair"), 0755));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("pair/index.html"), "x"));
  ASSERT_EQ(::link(tmp.Sub("pair/index.html").c_str(), tmp.Sub("pair/INDEX.HTML").c_str()), 0);
  EXPECT_FALSE(CaseInsensitiveAt(tmp.Sub("pair/index.html")));
  EXPECT_FALSE(ProbeCaseInsensitiveDir(tmp.Sub("pair")).value());
}

// The names of a folder on a volume where case counts never answer that it
// is ignored, whatever they are.
TEST(CaseFold, NamesOfACaseCountingFolderLeaveCaseCounting) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> links;  // from, to
  } cases[] = {
      {"empty", {}, {}},
      {"no letters", {"1.txt", "2"}, {}},
      {"one name", {"Notes.html"}, {}},
      {"two files of names alike", {"notes.html", "NOTES.HTML"}, {}},
      {"a hard link of another case", {"index.html"}, {{"index.html", "INDEX.HTML"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir tmp;
    for (const auto& f : c.files) ASSERT_TRUE(base::WriteFile(tmp.Sub(f), f));
    for (const auto& [from, to] : c.links) ASSERT_EQ(::link(tmp.Sub(from).c_str(), tmp.Sub(to).c_str()), 0);
    auto names = NamesShowCaseIgnored(tmp.path());
    ASSERT_TRUE(names.has_value()) << names.error().message();
    EXPECT_FALSE(*names);
  }
  EXPECT_FALSE(NamesShowCaseIgnored("/nonexistent-folder-of-this-test").has_value());
}

// The look writes nothing: a watcher of the folder sees no change.
TEST(CaseFold, TheLookLeavesTheFolderAsItWas) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("served"), 0755));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("served/Notes.html"), "x"));
  struct stat before {}, after {};
  ASSERT_EQ(::stat(tmp.Sub("served").c_str(), &before), 0);
  ASSERT_TRUE(ProbeCaseInsensitiveDir(tmp.Sub("served")).has_value());
  ASSERT_TRUE(NamesShowCaseIgnored(tmp.Sub("served")).has_value());
  EXPECT_FALSE(CaseInsensitiveAt(tmp.Sub("served/Notes.html")));
  ASSERT_EQ(::stat(tmp.Sub("served").c_str(), &after), 0);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(base::ListDir(tmp.Sub("served"))->size(), 1u);
}

// A folder nobody may write to is looked at as any other.
TEST(CaseFold, ReadOnlyFoldersAreLookedAt) {
  base::ScopedTempDir tmp;
  const std::string locked = tmp.Sub("locked");
  ASSERT_TRUE(base::MkdirAll(locked, 0755));
  ASSERT_TRUE(base::WriteFile(locked + "/Notes.html", "x"));
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  auto probe = ProbeCaseInsensitiveDir(locked);
  ASSERT_TRUE(probe.has_value()) << probe.error().message();
  EXPECT_FALSE(*probe);
  EXPECT_FALSE(CaseInsensitiveAt(locked + "/Notes.html"));
  ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
}

TEST(PathRules, EverythingLiesUnderTheRoot) {
  SetCaseInsensitiveForTesting(0);
  EXPECT_TRUE(EqualOrUnder("/a/b", "/"));
  EXPECT_TRUE(EqualOrUnder("/a/b", "/a"));
  EXPECT_FALSE(EqualOrUnder("/ab", "/a"));
  SetCaseInsensitiveForTesting(-1);
}

// Clean paths are looked at as they are; the answers are those of the
// cleaned forms, whichever road a pair takes.
TEST(PathRules, CleanAndUncleanFormsAnswerAlike) {
  SetCaseInsensitiveForTesting(0);
  struct Hidden {
    std::string root, path;
    bool hidden;
  } hidden[] = {
      {"/h", "/h/a/b.css", false}, {"/h", "/h/a/.b", true},      {"/h", "/h/.a/b", true},
      {"/h", "/h/a.b/c", false},   {"/h", "/h", true},           {"/h", "/hx/a", true},
      {"/h", "/a", true},          {"/h", "/h/a/./b", false},    {"/h", "/h/a/../.b", true},
      {"/h/", "/h/a", false},      {"/", "/a/b", false},         {"/", "/.a", true},
      {"/h", "/h//a", false},      {"/h", "/h/a/", false},       {"/h/x", "/h/x/y/..z", true},
  };
  for (const Hidden& c : hidden) {
    SCOPED_TRACE(c.root + " " + c.path);
    EXPECT_EQ(HasHiddenComponent(c.root, c.path), c.hidden);
  }
  struct Under {
    std::string path, root;
    bool under;
  } under[] = {
      {"/a/b", "/a", true},  {"/a", "/a", true},      {"/ab", "/a", false}, {"/a/b/", "/a", true},
      {"/a/./b", "/a/b", true}, {"/a/../b", "/a", false}, {"/a", "/a/b", false}, {"/x", "/", true},
      {"a/b", "a", true},    {"/a//b", "/a/b/", true},
  };
  for (const Under& c : under) {
    SCOPED_TRACE(c.path + " " + c.root);
    EXPECT_EQ(EqualOrUnder(c.path, c.root), c.under);
  }
  for (auto [root, path] : std::vector<std::pair<std::string, std::string>>{
           {"/h", "/h/a"}, {"/h", "/h/"}, {"/h", "/h"}, {"/h", "/hx"}, {"/h", "/x/h/a"}, {"", "/a"}}) {
    SCOPED_TRACE(root + " " + path);
    EXPECT_EQ(StrictlyInside(root, path), ContainWithinHome(root, path).second);
  }
  EXPECT_EQ(ContainWithinHome("/h", "/h/a").first, "/h/a");
  SetCaseInsensitiveForTesting(1);
  EXPECT_EQ(ContainWithinHome("/H", "/h/a").first, "/H/a");
  EXPECT_TRUE(StrictlyInside("/H", "/h/a"));
  EXPECT_TRUE(EqualOrUnder("/A/b", "/a"));
  SetCaseInsensitiveForTesting(-1);
}

}  // namespace
}  // namespace fernwick::pathrel
