#include "core/system/watch/filewatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fernwick::filewatch {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("filewatch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "a");
    dir_ = fs::canonical(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  std::unique_ptr<Watcher> Start(const fs::path& p, Timing timing = {}) {
    auto w = Watcher::Watch(p.string(), timing);
    EXPECT_TRUE(w.has_value());
    return std::move(*w);
  }
  static std::optional<Event> Next(Watcher& w, std::chrono::milliseconds d = 3000ms) { return w.Events().RecvFor(d); }
  // No further event within the debounce window and some slack.
  static void ExpectQuiet(Watcher& w) {
    auto e = w.Events().RecvFor(400ms);
    EXPECT_FALSE(e.has_value()) << "unexpected " << e->kind << " " << e->path;
  }

  fs::path dir_;
};

TEST_F(FileWatchTest, AtomicSaveIsChangedAndWatchFollowsNewFile) {
  fs::path f = dir_ / "a" / "page.html";
  Put(f, "one");
  auto w = Start(f);
  Put(dir_ / "a" / ".page.tmp", "two, longer");
  fs::rename(dir_ / "a" / ".page.tmp", f);
  auto e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Event{"changed", f.string(), ""}));
  ExpectQuiet(*w);
  // The new file is watched: an in-place write is seen too.
  Put(f, "three, longer still");
  e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, "changed");
}

// A save that swaps its new file in keeps the old one under a hidden name
// and writes the next save into it: the page changed, nothing moved, and a
// write into the swapped-out file is nobody's change.
TEST_F(FileWatchTest, ASwappedInSaveIsChangedAndTheSwappedOutFileIsNotFollowed) {
  fs::path f = dir_ / "a" / "page.html";
  const fs::path spare = dir_ / "a" / ".page.tmp";
  Put(f, "one");
  auto w = Start(f);
  for (const char* next : {"two, longer", "three"}) {
    SCOPED_TRACE(next);
    Put(spare, next);
    ASSERT_EQ(::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, f.c_str(), RENAME_EXCHANGE), 0);
    auto e = Next(*w);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (Event{"changed", f.string(), ""}));
    ExpectQuiet(*w);
  }
  Put(spare, "written over while it waits");
  ExpectQuiet(*w);
  EXPECT_EQ(w->Path(), f.string());
}

TEST_F(FileWatchTest, TruncateThenRewriteGivesOneChange) {
  fs::path f = dir_ / "a" / "page.html";
  Put(f, "content");
  // A grace for emptied files far longer than any stall of a loaded machine:
  // the look after the truncation (when it comes before the rewrite) must
  // wait, not report the empty file.
  auto w = Start(f, Timing{.settle = 25ms, .burst = 60s});
  { std::ofstream trunc(f, std::ios::trunc); }
  std::this_thread::sleep_for(60ms);  // usually past the first look
  Put(f, "new content");
  auto e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, "changed");
  EXPECT_EQ(fs::file_size(f), 11u);
  ExpectQuiet(*w);
}

TEST_F(FileWatchTest, RenamesAreFollowed) {
  fs::path f = dir_ / "a" / "page.html";
  Put(f, "x");
  auto w = Start(f);

  fs::path renamed = dir_ / "a" / "renamed.html";
  fs::rename(f, renamed);
  auto e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Event{"moved", renamed.string(), f.string()}));
  EXPECT_EQ(w->Path(), renamed.string());

  fs::create_directories(dir_ / "b");
  fs::path other = dir_ / "b" / "renamed.html";
  fs::rename(renamed, other);
  e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Event{"moved", other.string(), renamed.string()}));
  // The folder watch moved along: a save in the new folder is seen.
  Put(dir_ / "b" / ".tmp", "replaced");
  fs::rename(dir_ / "b" / ".tmp", other);
  e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, "changed");

  fs::rename(dir_ / "b", dir_ / "c");
  e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Event{"moved", (dir_ / "c" / "renamed.html").string(), other.string()}));
}

TEST_F(FileWatchTest, TrashAndDeleteAreMissingOnce) {
  fs::path f = dir_ / "a" / "page.html";
  Put(f, "x");
  auto w = Start(f);
  fs::path trash = dir_ / "home" / ".local" / "share" / "Trash" / "files";
  fs::create_directories(trash);
  fs::rename(f, trash / "page.html");
  auto e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Event{"missing", f.string(), ""}));

  // It comes back, then is deleted: changed, then one missing.
  Put(f, "back");
  e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, "changed");
  fs::remove(f);
  e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, "missing");
  Put(dir_ / "a" / "unrelated.txt", "y");
  ExpectQuiet(*w);
}

TEST_F(FileWatchTest, MissingAtStartThenCreated) {
  fs::path f = dir_ / "a" / "later.html";
  auto w = Start(f);
  ExpectQuiet(*w);
  Put(f, "now");
  auto e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Event{"changed", f.string(), ""}));
}

TEST_F(FileWatchTest, SetPathAndClose) {
  fs::path f = dir_ / "a" / "one.html";
  fs::path g = dir_ / "a" / "two.html";
  Put(f, "1");
  Put(g, "2");
  auto w = Start(f);
  w->SetPath(f.string());
  w->SetPath(g.string());
  EXPECT_EQ(w->Path(), g.string());
  ExpectQuiet(*w);  // retargeting reports nothing
  Put(f, "changed but no longer watched");
  ExpectQuiet(*w);
  Put(g, "watched");
  auto e = Next(*w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->path, g.string());
  w->Close();
  w->Close();
  EXPECT_TRUE(w->Events().Closed());
  EXPECT_FALSE(w->Events().Recv().has_value());
}

// The kernel allows few inotify instances per user: every watcher shares
// one instance and one thread, and each still hears about its own file only,
// also when many watch files of one folder (one shared folder watch).
TEST_F(FileWatchTest, ManyWatchersShareOneInstanceAndOneThread) {
  auto count = [](const char* dir, const std::string& link) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::error_code ec;
      if (link.empty() || fs::read_symlink(e.path(), ec).string() == link) n++;
    }
    return n;
  };
  const int instances = count("/proc/self/fd", "anon_inode:inotify");
  const int threads = count("/proc/self/task", "");
  std::vector<std::unique_ptr<Watcher>> ws;
  for (int i = 0; i < 200; i++) {
    fs::path f = dir_ / "a" / ("page" + std::to_string(i) + ".html");
    Put(f, "v1");
    auto w = Watcher::Watch(f.string());
    ASSERT_TRUE(w) << i << ": " << w.error().message();
    ws.push_back(std::move(*w));
  }
  EXPECT_LE(count("/proc/self/fd", "anon_inode:inotify"), instances + 1);
  EXPECT_LE(count("/proc/self/task", ""), threads + 1);

  for (int i : {0, 77, 199}) Put(dir_ / "a" / ("page" + std::to_string(i) + ".html"), "v2, longer");
  for (int i : {0, 77, 199}) {
    auto e = Next(*ws[i]);
    ASSERT_TRUE(e) << i;
    EXPECT_EQ(*e, (Event{"changed", (dir_ / "a" / ("page" + std::to_string(i) + ".html")).string(), ""}));
  }
  ExpectQuiet(*ws[1]);
  // Closing one watcher of the shared folder leaves the others hearing.
  ws[0]->Close();
  fs::remove(dir_ / "a" / "page1.html");
  auto e = Next(*ws[1]);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, "missing");
  ws.clear();
  // The last watcher gone, the thread and the instance are gone too.
  EXPECT_EQ(count("/proc/self/fd", "anon_inode:inotify"), instances);
  EXPECT_EQ(count("/proc/self/task", ""), threads);
}

TEST(TrashPathTest, Markers) {
  EXPECT_TRUE(InTrashPath("/home/me/.local/share/Trash/files/a.html"));
  EXPECT_TRUE(InTrashPath("/media/usb/.Trash-1000/files/a.html"));
  EXPECT_TRUE(InTrashPath("/Users/me/.Trash/a.html"));
  EXPECT_TRUE(InTrashPath("C:\\$Recycle.Bin\\a.html"));
  EXPECT_FALSE(InTrashPath("/home/me/trash/a.html"));
}

}  // namespace
}  // namespace fernwick::filewatch
