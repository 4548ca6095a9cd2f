#include "lib/base/opened_file.h"

#include <string>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace base {
namespace {

// The name is given to the file held open, not to whatever its path names
// by then (it was moved and another file put there); a taken name is
// refused and left as it was; a file with no name left gets none.
TEST(OpenedFile, LinksTheOpenFileItselfAndNeverReplaces) {
  ScopedTempDir tmp;
  ASSERT_TRUE(WriteFile(tmp.Sub("page.html"), "first"));
  auto file = OpenedFile::Open(tmp.Sub("page.html"));
  ASSERT_TRUE(file) << file.error().message();
  const auto before = file->Facts();
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->regular);
  EXPECT_EQ(before->links, 1u);
  EXPECT_EQ(before->uid, OpenedFile::OwnUser());
  ASSERT_TRUE(Rename(tmp.Sub("page.html"), tmp.Sub("moved.html")));
  ASSERT_TRUE(WriteFile(tmp.Sub("other.html"), "second"));
  ASSERT_TRUE(Rename(tmp.Sub("other.html"), tmp.Sub("page.html")));

  ASSERT_TRUE(file->LinkAs(tmp.Sub("kept.html")));
  EXPECT_EQ(ReadFile(tmp.Sub("kept.html")).value_or(""), "first");
  EXPECT_EQ(ReadFile(tmp.Sub("page.html")).value_or(""), "second");
  const auto after = file->Facts();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->links, 2u);
  EXPECT_EQ(after->id.ino, before->id.ino);

  auto taken = file->LinkAs(tmp.Sub("page.html"));
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().Is(kExist));
  EXPECT_EQ(ReadFile(tmp.Sub("page.html")).value_or(""), "second");
  EXPECT_TRUE(file->SyncData());

  ASSERT_TRUE(Remove(tmp.Sub("moved.html")));
  ASSERT_TRUE(Remove(tmp.Sub("kept.html")));
  EXPECT_FALSE(file->LinkAs(tmp.Sub("again.html")));
  EXPECT_FALSE(Exists(tmp.Sub("again.html")));
}

TEST(OpenedFile, HoldsOnlyExactlyTheBytes) {
  ScopedTempDir tmp;
  std::string big(100000, 'x');
  big[70000] = 'y';
  ASSERT_TRUE(WriteFile(tmp.Sub("big"), big));
  ASSERT_TRUE(WriteFile(tmp.Sub("empty"), ""));
  std::string other = big;
  other[70000] = 'x';
  const struct {
    const char* file;
    std::string expected;
    bool holds;
  } cases[] = {{"big", big, true},
               {"big", other, false},
               {"big", big.substr(0, big.size() - 1), false},
               {"big", big + "z", false},
               {"big", "", false},
               {"empty", "", true},
               {"empty", "x", false}};
  for (const auto& c : cases) {
    auto file = OpenedFile::Open(tmp.Sub(c.file));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Holds(c.expected), c.holds) << c.file << " " << c.expected.size();
  }
}

TEST(OpenedFile, OpensNoSymbolicLinkOrMissingFile) {
  ScopedTempDir tmp;
  ASSERT_TRUE(WriteFile(tmp.Sub("real"), "x"));
  ASSERT_TRUE(Symlink(tmp.Sub("real"), tmp.Sub("link")));
  EXPECT_FALSE(OpenedFile::Open(tmp.Sub("link")));
  auto missing = OpenedFile::Open(tmp.Sub("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kNotExist));
}

// A file held open for appending is made with its mode when missing, adds
// every line at its end (also after someone else appended), names the file
// it opened, and keeps writing to that file after its path moved on.
TEST(AppendingFile, AppendsToTheFileItOpened) {
  ScopedTempDir tmp;
  auto log = AppendingFile::Open(tmp.Sub("log"), 0600);
  ASSERT_TRUE(log) << log.error().message();
  auto info = Stat(tmp.Sub("log"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->perm(), 0600u);
  EXPECT_EQ(log->dev(), info->dev);
  EXPECT_EQ(log->ino(), info->ino);
  ASSERT_TRUE(log->Append("one\n"));
  ASSERT_TRUE(AppendFile(tmp.Sub("log"), "two\n"));
  ASSERT_TRUE(log->Append("three\n"));
  EXPECT_EQ(ReadFile(tmp.Sub("log")).value_or(""), "one\ntwo\nthree\n");
  ASSERT_TRUE(Rename(tmp.Sub("log"), tmp.Sub("old")));
  ASSERT_TRUE(log->Append("four\n"));
  EXPECT_EQ(ReadFile(tmp.Sub("old")).value_or(""), "one\ntwo\nthree\nfour\n");
  EXPECT_FALSE(Exists(tmp.Sub("log")));
  EXPECT_FALSE(AppendingFile::Open(tmp.Sub("missing/log"), 0600));
  EXPECT_FALSE(AppendingFile().Append("x"));
}

}  // namespace
}  // namespace base
