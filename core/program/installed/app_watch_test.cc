// The watches of app documents: the core's own writes come back as echoes
// that only refresh the bookmarks, an edit by someone else counts as an
// outside edit, and a rename within the home folder is followed while moves
// into the core's own folder or the Trash are not.
#include "core/program/installed/app_watch.h"

#include "core/apps/host/own_writes.h"
#include "core/program/installed/document_hooks.h"
#include "core/program/installed/install_fixture_testing.h"
#include "core/trust/code_identity/codeset.h"

namespace fernwick::installed {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AppWatchTest : public testing::InstallAppTest {
 protected:
  void TearDown() override {
    StopAllAppWatches(a);
    InstallAppTest::TearDown();
  }
  pageapps::Record Watched(const std::string& rel) {
    pageapps::Record r = Installed(Page(rel, "Todo"));
    StartAppFileWatches(a);
    return r;
  }
  // Replaces the file's bytes as cp does (same inode, truncated and written).
  static void Cp(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::trunc) << bytes; }
  template <typename F>
  static bool Eventually(F f, std::chrono::milliseconds limit = 5000ms) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (f()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return f();
  }
};

constexpr char kNew[] = "<html><head><title>Todo</title></head><body><script>let n = 2;</script></body></html>\n";
constexpr char kNewer[] = "<html><head><title>Todo</title></head><body><script>let n = 3;</script></body></html>\n";

TEST(OwnWrites, AnEchoCountsForThreeSecondsAndOnlyForItsBytes) {
  appshost::OwnWrites w;
  const auto t0 = std::chrono::steady_clock::now();
  w.Record("/d/a.html", "one", t0);
  EXPECT_TRUE(w.Is("/d/a.html", "one", t0 + 2s));
  EXPECT_TRUE(w.Is("/d/a.html", "one", t0 + 2900ms));  // a match stays
  EXPECT_FALSE(w.Is("/d/a.html", "two", t0 + 1s));
  EXPECT_FALSE(w.Is("/d/b.html", "one", t0 + 1s));
  EXPECT_FALSE(w.Is("/d/a.html", "one", t0 + 3100ms));
  EXPECT_FALSE(w.Is("/d/a.html", "one", t0 + 1s));  // the lapsed record went
  w.Record("/d/a.html", "one", t0);
  w.ClearIf("/d/a.html", "two");
  EXPECT_TRUE(w.Is("/d/a.html", "one", t0));
  w.ClearIf("/d/a.html", "one");
  EXPECT_FALSE(w.Is("/d/a.html", "one", t0));
  w.Record("", "one", t0);
  EXPECT_FALSE(w.Is("", "one", t0));
}

TEST(OwnWrites, HoldsABoundedNumberOfPaths) {
  appshost::OwnWrites w;
  auto now = std::chrono::steady_clock::now();
  for (size_t i = 0; i <= appshost::OwnWrites::kMaxOwnWrites; ++i) {
    w.Record("/p" + std::to_string(i), "x", now);
    now += 1ms;
  }
  EXPECT_FALSE(w.Is("/p0", "x", now));  // the oldest made room
  EXPECT_TRUE(w.Is("/p1", "x", now));
  EXPECT_TRUE(w.Is("/p" + std::to_string(appshost::OwnWrites::kMaxOwnWrites), "x", now));
}

TEST_F(AppWatchTest, OwnWritesOnlyRefreshTheBookmarksAndCpMarksTheCodePending) {
  pageapps::Record r = Watched("docs/todo.html");
  ASSERT_TRUE(a.apps->watches().Has(r.id));
  // A write the core notes before it writes (as full access does): its echo
  // is no outside edit, though the code on disk is new; the bookmarks are
  // made again.
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.bookmark.clear(); }));
  a.apps->own_writes().Record(r.document_path, kNew);
  Cp(r.document_path, kNew);
  EXPECT_TRUE(Eventually([&] { return !store().Get(r.id)->bookmark.empty(); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(store().Get(r.id)->code.edited);
  EXPECT_NE(store().Get(r.id)->code.Current(), codeset::Of(kNew)->HashV2);
  // New bytes put over the document by someone else: an outside edit (the
  // person's own app takes it, marked edited).
  Cp(r.document_path, kNewer);
  EXPECT_TRUE(Eventually([&] { return store().Get(r.id)->code.edited; }));
  EXPECT_TRUE(store().Get(r.id)->code.pending.empty());
  // An app from elsewhere: code reaching a new origin waits.
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.owner = "elsewhere"; }));
  Cp(r.document_path, R"(<html><body><script src="https://cdn.example.com/x.js"></script></body></html>)");
  EXPECT_TRUE(Eventually([&] { return !store().Get(r.id)->code.pending.empty(); }));
}

TEST_F(AppWatchTest, ARenameInItsFolderIsFollowedAndTheWatchGoesWithIt) {
  pageapps::Record r = Watched("docs/todo.html");
  const std::string to = home + "/docs/renamed.html";
  fs::rename(r.document_path, to);
  EXPECT_TRUE(Eventually([&] { return store().Get(r.id)->document_path == to; }));
  // (The log line follows the record's write.)
  EXPECT_TRUE(Eventually([&] { return LogText().find("HTML file apps: Todo now opens " + to) != std::string::npos; }));
  // The watch followed: an edit at the new place is seen.
  Cp(to, kNewer);
  EXPECT_TRUE(Eventually([&] { return store().Get(r.id)->code.edited; }));
}

TEST_F(AppWatchTest, AServedFoldersMovesOfTheDocumentOrItsFolderAreFollowed) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  // A folder holding it moves.
  fs::rename(home + "/docs", home + "/papers");
  NoteAppStructureMove(a, home + "/docs", home + "/papers", true);
  EXPECT_EQ(store().Get(r.id)->document_path, home + "/papers/todo.html");
  // Another folder, or a file of the same name elsewhere, is not its own.
  fs::create_directories(home + "/other");
  NoteAppStructureMove(a, home + "/other", home + "/papers/other", true);
  NoteAppStructureMove(a, home + "/docs/todo.html", home + "/papers/x.html", false);
  EXPECT_EQ(store().Get(r.id)->document_path, home + "/papers/todo.html");
  // The document itself moves, to an HTML name and then to another kind.
  fs::rename(home + "/papers/todo.html", home + "/papers/list.html");
  NoteAppStructureMove(a, home + "/papers/todo.html", home + "/papers/list.html", false);
  EXPECT_EQ(store().Get(r.id)->document_path, home + "/papers/list.html");
  fs::rename(home + "/papers/list.html", home + "/papers/list.txt");
  NoteAppStructureMove(a, home + "/papers/list.html", home + "/papers/list.txt", false);
  EXPECT_EQ(store().Get(r.id)->document_path, home + "/papers/list.html");
}

TEST_F(AppWatchTest, MovesIntoTheCoresFolderOrTheTrashAreNotFollowed) {
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  pageapps::Record r = Watched("docs/todo.html");
  pageapps::Record s = Installed(Page("docs/notes.html", "Notes"));
  SyncAppWatch(a, s);
  fs::create_directories(home + "/.local/share/Trash/files");
  const std::string places[] = {rt.config_dir + "/todo.html", home + "/.local/share/Trash/files/notes.html"};
  fs::rename(r.document_path, places[0]);
  fs::rename(s.document_path, places[1]);
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(store().Get(r.id)->document_path, r.document_path);
  EXPECT_EQ(store().Get(s.id)->document_path, s.document_path);
  EXPECT_EQ(LogText().find("now opens"), std::string::npos) << LogText();
}

TEST_F(AppWatchTest, AWatchEndsWithItsAppAndAllEndTogether) {
  pageapps::Record r = Watched("docs/todo.html");
  StopAppWatch(a, r.id);
  EXPECT_FALSE(a.apps->watches().Has(r.id));
  Cp(r.document_path, kNewer);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(store().Get(r.id)->code.edited);
  SyncAppWatch(a, r);
  EXPECT_TRUE(a.apps->watches().Has(r.id));
  StopAllAppWatches(a);
  EXPECT_FALSE(a.apps->watches().Has(r.id));
  SyncAppWatch(a, r);  // apps closed: no new watch
  EXPECT_FALSE(a.apps->watches().Has(r.id));
}

}  // namespace
}  // namespace fernwick::installed

namespace fernwick::installed {
namespace {

using FolderCopyTest = testing::InstallAppTest;

TEST_F(FolderCopyTest, ADeletedDocumentIsFoundAtLaunchAsTheOneCopyOfItsPageIDBesideIt) {
  const std::string doc = home + "/docs/todo.html";
  const std::string page = R"(<html documentid="pg-1"><head><title>Todo</title></head><body>x</body></html>)";
  std::ofstream(doc) << page;
  pageapps::Record r = Installed(doc);
  ASSERT_EQ(r.document_id, "pg-1");
  ASSERT_FALSE(r.folder_bookmark.empty());
  fs::remove(doc);
  std::ofstream(home + "/docs/other.html") << "<html><body>no id</body></html>";
  std::ofstream(home + "/docs/copy.html") << page;
  pageapps::Record after = RelocateForLaunch(a, *store().Get(r.id));
  EXPECT_EQ(after.document_path, home + "/docs/copy.html");
  EXPECT_EQ(store().Get(r.id)->document_path, home + "/docs/copy.html");

  // Two copies: nothing is followed.
  // (made before the removal, so that no copy takes the removed file's inode)
  std::ofstream(home + "/docs/copy-a.html") << page;
  std::ofstream(home + "/docs/copy-b.html") << page;
  fs::remove(home + "/docs/copy.html");
  after = RelocateForLaunch(a, *store().Get(r.id));
  EXPECT_EQ(after.document_path, home + "/docs/copy.html");
  EXPECT_EQ(store().Get(r.id)->document_path, home + "/docs/copy.html");
}

}  // namespace
}  // namespace fernwick::installed
