#include "core/commits/placed_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::commits {
namespace {

class PlacedPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = base::MakeTempDir("fw-placed-pages-");
    ASSERT_TRUE(made);
    dir = *made;
  }
  void TearDown() override { (void)base::RemoveAll(dir); }

  // A page and its version holding bytes, noted.
  PlacedPage Placed(PlacedPages& notes, const std::string& name, std::string bytes) {
    PlacedPage p;
    p.path = dir + "/" + name;
    p.version_name = name + ".v";
    p.version_full = dir + "/" + p.version_name;
    EXPECT_TRUE(base::WriteFile(p.path, bytes));
    EXPECT_TRUE(base::WriteFile(p.version_full, bytes));
    p.page = base::RegularFileIdentity(p.path).value();
    p.version = base::RegularFileIdentity(p.version_full).value();
    p.bytes = std::make_shared<const std::string>(std::move(bytes));
    notes.Note(p);
    return p;
  }

  std::string dir;
};

TEST_F(PlacedPagesTest, ANoteHoldsWhileNeitherFileChanges) {
  PlacedPages notes;
  struct Case {
    const char* what;
    void (*change)(const PlacedPage&);
    bool holds;
  };
  const Case cases[] = {
      {"untouched", [](const PlacedPage&) {}, true},
      {"page written in place",
       [](const PlacedPage& p) {
         const int fd = ::open(p.path.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
         ::close(fd);
       },
       false},
      {"page replaced", [](const PlacedPage& p) { ASSERT_TRUE(base::WriteFile(p.path + ".n", "abc")); ASSERT_EQ(::rename((p.path + ".n").c_str(), p.path.c_str()), 0); }, false},
      {"page removed", [](const PlacedPage& p) { ASSERT_EQ(::unlink(p.path.c_str()), 0); }, false},
      {"page made a link", [](const PlacedPage& p) { ASSERT_EQ(::unlink(p.path.c_str()), 0); ASSERT_EQ(::symlink(p.version_full.c_str(), p.path.c_str()), 0); }, false},
      {"version removed", [](const PlacedPage& p) { ASSERT_EQ(::unlink(p.version_full.c_str()), 0); }, false},
      {"version truncated", [](const PlacedPage& p) { ASSERT_EQ(::truncate(p.version_full.c_str(), 1), 0); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlacedPage p = Placed(notes, "p" + std::to_string(++n), "abc");
    c.change(p);
    auto now = notes.Current(p.path);
    ASSERT_EQ(now.has_value(), c.holds);
    if (now) EXPECT_EQ(*now->bytes, "abc");
    // A note found stale is dropped: the page restored does not bring it back.
    if (!c.holds) EXPECT_FALSE(notes.Current(p.path));
  }
  notes.Drop(dir + "/p1");
  EXPECT_FALSE(notes.Current(dir + "/p1"));
}

TEST_F(PlacedPagesTest, NotesAreBoundedInCountAndBytes) {
  PlacedPages notes;
  for (size_t i = 0; i <= kPlacedPagesEntries; ++i) Placed(notes, "n" + std::to_string(i), "x");
  EXPECT_FALSE(notes.Current(dir + "/n0"));  // the oldest went first
  EXPECT_TRUE(notes.Current(dir + "/n1"));
  EXPECT_TRUE(notes.Current(dir + "/n" + std::to_string(kPlacedPagesEntries)));

  // Pages that together pass the byte bound push the oldest out; a page
  // larger than the bound is never held.
  const std::string third(kPlacedPagesBytes / 3 + 1, 'a');
  Placed(notes, "a", third);
  Placed(notes, "b", third);
  EXPECT_TRUE(notes.Current(dir + "/a"));
  Placed(notes, "c", third);
  EXPECT_FALSE(notes.Current(dir + "/a"));
  EXPECT_TRUE(notes.Current(dir + "/b"));
  EXPECT_TRUE(notes.Current(dir + "/c"));
  Placed(notes, "huge", std::string(kPlacedPagesBytes + 1, 'h'));
  EXPECT_FALSE(notes.Current(dir + "/huge"));
}

}  // namespace
}  // namespace fernwick::commits
