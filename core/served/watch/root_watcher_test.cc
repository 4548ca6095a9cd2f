// The folder watcher on a real folder with ticks given by hand, and on a
// lister that fails as a disk or a permission would.
#include "core/served/watch/root_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <set>

#include "core/served/watch/watch_set.h"
#include "lib/base/file_util.h"

namespace fernwick::servedwatch {
namespace {

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/docs"))); }
  WatcherHooks Hooks() {
    WatcherHooks h;
    h.change = [this](const std::string& e, const std::string& rel) { changes.insert(e + " " + rel); };
    h.file_changed = [this](const std::string& e, const std::string& rel, const WatchEntry&) {
      assets.insert(e + " " + rel);
    };
    h.catch_up = [this](const std::string& rel, const std::string& bytes) { caught.insert(rel + " " + bytes); };
    h.observe = [this](const std::string& e, const std::string& rel) { observed.insert(e + " " + rel); };
    return h;
  }
  void Write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/" + rel), data, 0644));
  }
  // Sets a file's modification time to t seconds.
  void Touch(const std::string& rel, int t) {
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(tmp.Sub("site/" + rel).c_str(), tv), 0);
  }
  void Clear() {
    changes.clear();
    assets.clear();
    caught.clear();
    observed.clear();
  }

  base::ScopedTempDir tmp;
  std::set<std::string> changes, assets, caught, observed;
};

TEST_F(Watcher, AnAddedFileIsReportedOnceItHeldStillForASecond) {
  Write("old.html", "old");
  RootWatcher w("r1", tmp.Sub("site"), Hooks());
  w.Prime();
  w.Examine(0);
  EXPECT_TRUE(changes.empty()) << "the first listing reports nothing";
  Write("new.html", "x");
  Touch("docs", 1000);  // the folder's own change is settled apart
  w.Examine(100);
  EXPECT_TRUE(changes.empty()) << "never on the first sighting";
  w.Examine(1099);
  EXPECT_TRUE(changes.empty());
  w.Examine(1100);
  EXPECT_EQ(changes, (std::set<std::string>{"add new.html", "change docs"}));
  EXPECT_EQ(observed, std::set<std::string>{"add new.html"});
}

TEST_F(Watcher, AFileRewrittenAllTheTimeIsNotReportedUntilItHoldsStill) {
  Write("busy.txt", "");
  RootWatcher w("r1", tmp.Sub("site"), Hooks());
  w.Prime();
  for (int i = 1; i <= 10; i++) {
    Write("busy.txt", std::string(i, 'x'));
    w.Examine(i * 600);
  }
  EXPECT_TRUE(changes.empty());
  w.Examine(10 * 600 + 1000);
  EXPECT_EQ(changes, std::set<std::string>{"change busy.txt"});
  EXPECT_TRUE(assets.empty()) << "a text file is only a change frame";
}

TEST_F(Watcher, RemovalsAreReportedAtOnce) {
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/gone/inner")));
  Write("gone/a.txt", "a");
  Write("gone/inner/b.css", "b");
  Write("x.js", "x");
  RootWatcher w("r1", tmp.Sub("site"), Hooks());
  w.Prime();
  ASSERT_TRUE(base::RemoveAll(tmp.Sub("site/gone")));
  ASSERT_TRUE(base::Remove(tmp.Sub("site/x.js")));
  w.Examine(100);
  EXPECT_EQ(changes, (std::set<std::string>{"unlinkDir gone", "unlinkDir gone/inner", "unlink gone/a.txt",
                                            "unlink gone/inner/b.css", "unlink x.js"}));
  EXPECT_EQ(assets, (std::set<std::string>{"unlink gone/inner/b.css", "unlink x.js"}));
}

TEST_F(Watcher, HiddenAndNamedFoldersAreNeverWatched) {
  RootWatcher w("r1", tmp.Sub("site"), Hooks());
  w.Prime();
  for (const char* dir : {".corvanta/versions", ".git", "node_modules/x", "docs/.hidden", "sites-versions",
                          "docs/tailwindcss"})
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/" + std::string(dir))));
  for (const char* f : {".corvanta/versions/a.html", ".git/HEAD", "node_modules/x/i.js", "docs/.hidden/p.html",
                        "sites-versions/v.html", "docs/tailwindcss/t.css", "Thumbs.db", ".DS_Store"})
    Write(f, "x");
  const auto snap = w.Snapshot();
  for (const auto& [rel, e] : snap) EXPECT_FALSE(WatcherIgnored(rel)) << rel;
  EXPECT_TRUE(snap.contains("docs"));
  EXPECT_EQ(snap.size(), 1u);
}

TEST_F(Watcher, ScriptsStylesAndPagesReachTheirHooks) {
  Write("App.JS", "1");
  Write("style.css", "1");
  Write("Page.HTML", "1");
  Write("notes.txt", "1");
  RootWatcher w("r1", tmp.Sub("site"), Hooks());
  w.Prime();
  for (const char* f : {"App.JS", "style.css", "Page.HTML", "notes.txt"}) Write(f, "22");
  w.Examine(0);
  w.Examine(1000);
  EXPECT_EQ(assets, (std::set<std::string>{"change App.JS", "change style.css"}));
  EXPECT_EQ(caught, std::set<std::string>{"Page.HTML 22"});
  EXPECT_EQ(observed, std::set<std::string>{"change Page.HTML"});
  EXPECT_EQ(changes, (std::set<std::string>{"change App.JS", "change style.css", "change Page.HTML",
                                            "change notes.txt"}));
  EXPECT_TRUE(IsWatchedAssetName("a/b.MJS"));
  EXPECT_FALSE(IsWatchedAssetName("a.js/readme"));
  EXPECT_FALSE(IsWatchedAssetName("a.jsx"));
}

// A lister over a fixed tree whose folders or entries can be made to fail.
struct FakeTree {
  std::map<std::string, std::vector<DirEntry>> dirs;  // absolute folder -> entries
  std::set<std::string> failing;                      // folders whose listing fails (EIO)
  base::Result<std::vector<DirEntry>> List(const std::string& dir) const {
    if (failing.contains(dir)) return base::FailErrno("servedwatch: list " + dir, EIO);
    auto it = dirs.find(dir);
    if (it == dirs.end()) return base::FailErrno("servedwatch: open " + dir, ENOENT);
    return it->second;
  }
};

TEST(WatcherFailures, WhatCannotBeReadIsNotTakenForGone) {
  FakeTree tree;
  const WatchEntry file{false, 1, 1};
  const WatchEntry dir{true, 0, 1};
  tree.dirs["/s"] = {{"a.html", file}, {"docs", dir}, {"b.css", file}};
  tree.dirs["/s/docs"] = {{"c.html", file}, {"d", dir}};
  tree.dirs["/s/docs/d"] = {{"e.txt", file}};
  std::vector<std::string> published;
  WatcherHooks hooks;
  hooks.change = [&](const std::string& e, const std::string& rel) { published.push_back(e + " " + rel); };
  RootWatcher w("r1", "/s", hooks, [&](const std::string& d) { return tree.List(d); });
  w.Prime();
  ASSERT_EQ(w.Snapshot().size(), 6u);

  struct Case {
    const char* name;
    std::function<void()> fail;
  } cases[] = {
      {"the folder itself", [&] { tree.failing = {"/s"}; }},
      {"a sub-folder", [&] { tree.failing = {"/s/docs"}; }},
      {"a sub-sub-folder", [&] { tree.failing = {"/s/docs/d"}; }},
      {"an entry's status", [&] { tree.dirs["/s"][1].entry.reset(); }},
  };
  for (const Case& c : cases) {
    const FakeTree before = tree;
    c.fail();
    for (int tick = 0; tick <= 3000; tick += 500) w.Examine(tick);
    EXPECT_TRUE(published.empty()) << c.name << ": " << (published.empty() ? "" : published.front());
    tree = before;
  }
  // Only a path missing from a listed parent is removed.
  tree.dirs["/s/docs"].pop_back();
  w.Examine(4000);
  EXPECT_EQ(published, (std::vector<std::string>{"unlinkDir docs/d", "unlink docs/d/e.txt"}));
}

TEST(WatchSet, PacesFollowTheListingTime) {
  using std::chrono::milliseconds;
  EXPECT_EQ(NextInterval(milliseconds(0)), milliseconds(100));
  EXPECT_EQ(NextInterval(milliseconds(10)), milliseconds(1500));
  EXPECT_EQ(NextInterval(milliseconds(500)), milliseconds(15000));
}

TEST_F(Watcher, OneTaskWatchesEveryFolder) {
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("other")));
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> seen;
  auto hooks = [&](std::string id) {
    WatcherHooks h;
    h.change = [&, id](const std::string& e, const std::string& rel) {
      std::lock_guard lk(mu);
      seen.push_back(id + " " + e + " " + rel);
      cv.notify_all();
    };
    return h;
  };
  WatchSet set;
  set.Add(std::make_shared<RootWatcher>("r1", tmp.Sub("site"), hooks("r1")));
  set.Add(std::make_shared<RootWatcher>("r2", tmp.Sub("other"), hooks("r2")));
  set.Start();
  ASSERT_TRUE(base::WriteFile(tmp.Sub("other/new.html"), "x", 0644));
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] {
      return std::find(seen.begin(), seen.end(), "r2 add new.html") != seen.end();
    }));
  }
  EXPECT_TRUE(set.Remove("r2"));
  EXPECT_FALSE(set.Remove("r2"));
  EXPECT_EQ(set.size(), 1u);
  set.Stop();
}

}  // namespace
}  // namespace fernwick::servedwatch
