#include "core/served/commits/placed_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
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
    if (now) { EXPECT_EQ(*now->bytes, "abc"); }
    // A note found stale is dropped: the page restored does not bring it back.
    if (!c.holds) { EXPECT_FALSE(notes.Current(p.path)); }
  }
  notes.Drop(dir + "/p1");
  EXPECT_FALSE(notes.Current(dir + "/p1"));
}

// Sets path's modification time back to mtime_ns (its change time moves on).
void SetMtime(const std::string& path, int64_t mtime_ns) {
  struct timespec times[2];
  times[0].tv_sec = mtime_ns / 1'000'000'000;
  times[0].tv_nsec = mtime_ns % 1'000'000'000;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The file clock once it has passed the last change of path (a page load a
// moment after the change reads it so).
int64_t ClockPast(const std::string& path) {
  const base::FileIdentity id = base::RegularFileIdentity(path).value();
  int64_t now = base::FileClockNowNs();
  for (int i = 0; i < 1000 && !base::SettledBefore(id, now); ++i) {
    ::usleep(1000);
    now = base::FileClockNowNs();
  }
  return now;
}

TEST_F(PlacedPagesTest, APageLoadsNoteHoldsWhileThePageDoesNotChange) {
  PlacedPages notes;
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
    bool holds;
  };
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, true},
      {"same size written in place, times put back",
       [](const std::string& p) {
         const int64_t mtime = base::RegularFileIdentity(p)->mtime_ns;
         const int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
         ::close(fd);
         SetMtime(p, mtime);
       },
       false},
      {"same size renamed over, times put back",
       [](const std::string& p) {
         const int64_t mtime = base::RegularFileIdentity(p)->mtime_ns;
         ASSERT_TRUE(base::WriteFile(p + ".n", "xbc"));
         SetMtime(p + ".n", mtime);
         ASSERT_EQ(::rename((p + ".n").c_str(), p.c_str()), 0);
       },
       false},
      {"touched", [](const std::string& p) { SetMtime(p, base::RegularFileIdentity(p)->mtime_ns); }, false},
      {"removed", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/s" + std::to_string(++n);
    ASSERT_TRUE(base::WriteFile(path, "abc"));
    const base::FileIdentity id = base::RegularFileIdentity(path).value();
    const int64_t read_after = ClockPast(path);
    notes.NoteServed(path, id, read_after, "tag", [] { return std::make_shared<const std::string>("abc"); });
    auto noted = notes.Current(path);
    ASSERT_TRUE(noted);
    EXPECT_FALSE(noted->versioned());
    EXPECT_EQ(noted->Etag(), "tag");
    EXPECT_EQ(*noted->bytes, "abc");
    c.change(path);
    EXPECT_EQ(notes.Current(path).has_value(), c.holds);
  }
}

TEST_F(PlacedPagesTest, APageLoadNotesOnlyWhatItCanTrust) {
  PlacedPages notes;
  const std::string path = dir + "/p";
  ASSERT_TRUE(base::WriteFile(path, "abc"));
  const base::FileIdentity id = base::RegularFileIdentity(path).value();
  const int64_t settled = ClockPast(path);
  int made = 0;
  auto bytes = [&](std::string b) {
    return [&made, b] {
      ++made;
      return std::make_shared<const std::string>(b);
    };
  };
  // Changed in the tick of the read: a change right after could keep its
  // identity, so nothing is noted (nor are bytes made).
  notes.NoteServed(path, id, id.ctime_ns, "tag", bytes("abc"));
  EXPECT_FALSE(notes.Current(path));
  EXPECT_EQ(made, 0);
  // No tag, or bytes of another size than the file's: not noted.
  notes.NoteServed(path, id, settled, "", bytes("abc"));
  notes.NoteServed(path, id, settled, "tag", bytes("abcd"));
  EXPECT_FALSE(notes.Current(path));
  // What the lane placed at the same identity stays, with its version; a
  // load of the page makes no copy of it.
  const PlacedPage placed = Placed(notes, "p", "abc");
  const int64_t later = ClockPast(placed.path);
  made = 0;
  notes.NoteServed(placed.path, placed.page, later, "tag", bytes("abc"));
  EXPECT_EQ(made, 0);
  auto now = notes.Current(placed.path);
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->versioned());
  // A page the lane's note no longer matches is noted anew.
  ASSERT_TRUE(base::WriteFile(placed.path, "xyz"));
  const base::FileIdentity changed = base::RegularFileIdentity(placed.path).value();
  notes.NoteServed(placed.path, changed, ClockPast(placed.path), "tag2", bytes("xyz"));
  now = notes.Current(placed.path);
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->versioned());
  EXPECT_EQ(*now->bytes, "xyz");
  EXPECT_EQ(now->Etag(), "tag2");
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
