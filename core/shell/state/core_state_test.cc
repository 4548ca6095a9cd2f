#include "core/shell/state/core_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include <unistd.h>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::corestate {
namespace {

using appcore::Effect;
using namespace std::chrono_literals;

constexpr auto kBound = 30s;  // how long a test waits for an event at most

// A gate one side opens and the other waits on (bounded).
class Gate {
 public:
  void Open() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kBound, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Counts events by name; waits until one reaches a count.
class Events {
 public:
  void Note(std::string_view name) {
    std::lock_guard lk(mu_);
    ++counts_[std::string(name)];
    cv_.notify_all();
  }
  bool WaitFor(const std::string& name, int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kBound, [&] { return counts_[name] >= n; });
  }
  int Count(const std::string& name) {
    std::lock_guard lk(mu_);
    return counts_[name];
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> counts_;
};

shellapi::Inbox::Item Next(shellapi::Inbox& inbox) {
  return inbox.WaitUntil(std::chrono::steady_clock::now() + kBound);
}

TEST(CoreState, RemembersAnswersOfTheLast256Ids) {
  int runs = 0;
  CoreState s({.version = "1.0",
               .port = [] { return 1212; },
               .run = [&](const base::Context&, const Effect& e) -> std::optional<shellapi::Refusal> {
                 ++runs;
                 if (e.path != "/bad") return std::nullopt;
                 shellapi::Refusal missing;
                 missing.code = "file-missing";
                 return missing;
               }});
  auto first = s.Do(base::Background(), kCallerShell, {.id = "a", .type = "file.open", .args = "{\"path\":\"/bad\"}"});
  ASSERT_TRUE(first.refusal);
  EXPECT_EQ(first.refusal->text, "That file isn't there anymore. It may have moved, or you may have deleted it.");
  // A stored refusal comes back byte for byte, though the state moved on.
  s.BumpRev();
  auto again = s.Do(base::Background(), kCallerShell, {.id = "a", .type = "file.open", .args = "{\"path\":\"/ok\"}"});
  EXPECT_EQ(again.refusal->code, "file-missing");
  EXPECT_EQ(again.snapshot.json, first.snapshot.json);
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(s.Answer("a"));
  for (int i = 0; i < 256; ++i)
    s.Do(base::Background(), kCallerShell, {.id = fmt::format("n{}", i), .type = "host.nope"});
  EXPECT_FALSE(s.Answer("a"));
  EXPECT_TRUE(s.Answer("n0"));
  EXPECT_EQ(s.Answer("n0")->refusal->code, "unknown-action");
  // Forgotten, the first id runs again.
  s.Do(base::Background(), kCallerShell, {.id = "a", .type = "file.open", .args = "{\"path\":\"/ok\"}"});
  EXPECT_EQ(runs, 2);
  // Without an id an action runs every time and is never remembered.
  s.Do(base::Background(), kCallerShell, {.type = "file.open", .args = "{\"path\":\"/ok\"}"});
  s.Do(base::Background(), kCallerShell, {.type = "file.open", .args = "{\"path\":\"/ok\"}"});
  EXPECT_EQ(runs, 4);
  EXPECT_FALSE(s.Answer(""));
}

TEST(CoreState, ARunningIdAnswersStillRunningAndRunsOnce) {
  Gate entered, release;
  std::atomic<int> runs = 0;
  CoreState s({.version = "1.0",
               .run = [&](const base::Context&, const Effect&) -> std::optional<shellapi::Refusal> {
                 ++runs;
                 entered.Open();
                 release.Wait();
                 return std::nullopt;
               },
               .publish_delay = 1h});
  const shellapi::Action action{.id = "slow", .type = "file.open", .args = "{\"path\":\"/h/a.html\"}"};
  shellapi::Outcome first;
  std::thread t([&] { first = s.Do(base::Background(), kCallerShell, action); });
  ASSERT_TRUE(entered.Wait());
  s.BumpRev();  // the state moves while the action runs
  uint64_t now = s.Snapshot().rev;
  auto running = s.Do(base::Background(), kCallerShell, action);
  ASSERT_TRUE(running.refusal);
  EXPECT_EQ(running.refusal->code, "still-running");
  EXPECT_EQ(running.snapshot.rev, now);  // a fresh snapshot
  auto asked = s.Answer("slow");
  ASSERT_TRUE(asked && asked->refusal);
  EXPECT_EQ(asked->refusal->code, "still-running");
  release.Open();
  t.join();
  EXPECT_FALSE(first.refusal);
  EXPECT_EQ(first.snapshot.rev, now + 1);
  s.BumpRev();
  auto done = s.Do(base::Background(), kCallerShell, action);
  EXPECT_FALSE(done.refusal);
  EXPECT_EQ(done.snapshot.json, first.snapshot.json);
  EXPECT_EQ(s.Answer("slow")->snapshot.json, first.snapshot.json);
  EXPECT_EQ(runs, 1);
}

TEST(CoreState, TheRevisionMovesOnceByTheAnswerAndOnceByThePublication) {
  Gate answered;
  CoreState s(
      {.version = "1.0",
       .run = [](const base::Context&, const Effect&) -> std::optional<shellapi::Refusal> { return std::nullopt; },
       .watch_period = 1h,
       .trace =
           [&](std::string_view step) {
             if (step == "fired") answered.Wait();
           }});
  auto inbox = std::make_shared<shellapi::Inbox>();
  auto cancel = s.Subscribe(inbox);
  uint64_t rev = s.Snapshot().rev;
  EXPECT_EQ(rev, 0u);
  auto refused = s.Do(base::Background(), kCallerShell, {.id = "1", .type = "file.open", .args = "{}"});
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->field, "path");
  EXPECT_EQ(refused.snapshot.rev, rev);
  EXPECT_EQ(s.Snapshot().rev, rev);
  auto ok = s.Do(base::Background(), kCallerShell, {.id = "2", .type = "file.open", .args = "{\"path\":\"/x\"}"});
  EXPECT_FALSE(ok.refusal);
  EXPECT_EQ(ok.snapshot.rev, rev + 1);
  answered.Open();
  auto it = Next(*inbox);
  ASSERT_EQ(it.kind, shellapi::Inbox::Item::kSnapshot);
  EXPECT_EQ(it.snapshot.rev, rev + 2);
  cancel();
  cancel();  // harmless twice
  EXPECT_EQ(inbox->WaitUntil(std::chrono::steady_clock::now()).kind, shellapi::Inbox::Item::kSnapshotsClosed);
}

TEST(CoreState, ChangesWithinTheWindowPublishOnceAndOneDuringABuildAgain) {
  Gate fired, go;
  Events events;
  std::atomic<bool> change_while_building = false;
  CoreState* state = nullptr;
  CoreState s({.version = "1.0", .watch_period = 1h, .trace = [&](std::string_view step) {
                 events.Note(step);
                 if (step == "fired" && events.Count("fired") == 1) {
                   fired.Open();
                   go.Wait();
                 }
                 if (step == "building" && change_while_building.exchange(false)) state->Changed();
               }});
  state = &s;
  auto inbox = std::make_shared<shellapi::Inbox>();
  auto cancel = s.Subscribe(inbox);
  uint64_t rev = s.Snapshot().rev;
  s.Changed();
  ASSERT_TRUE(fired.Wait());  // the timer ran out; more changes join the same publication
  for (int i = 0; i < 49; ++i) s.Changed();
  go.Open();
  auto it = Next(*inbox);
  ASSERT_EQ(it.kind, shellapi::Inbox::Item::kSnapshot);
  EXPECT_EQ(it.snapshot.rev, rev + 1);
  EXPECT_EQ(events.Count("building"), 1);
  // A change while the snapshot is built asks for one more.
  change_while_building = true;
  s.Changed();
  ASSERT_TRUE(events.WaitFor("building", 3));
  do {  // the second publication's snapshot may still wait in the queue
    it = Next(*inbox);
    ASSERT_EQ(it.kind, shellapi::Inbox::Item::kSnapshot);
  } while (it.snapshot.rev < rev + 3);
  EXPECT_EQ(it.snapshot.rev, rev + 3);
  s.Stop();
  EXPECT_EQ(events.Count("building"), 3);
  cancel();
}

TEST(CoreState, NothingIsPublishedOnceStopped) {
  Gate fired, go;
  Events events;
  CoreState s({.version = "1.0", .publish_delay = 0ms, .watch_period = 1h, .trace = [&](std::string_view step) {
                 events.Note(step);
                 if (step == "fired") {
                   fired.Open();
                   go.Wait();
                 }
               }});
  auto inbox = std::make_shared<shellapi::Inbox>();
  auto cancel = s.Subscribe(inbox);
  uint64_t rev = s.Snapshot().rev;
  s.Changed();
  ASSERT_TRUE(fired.Wait());
  std::thread stopper([&] { s.Stop(); });
  for (auto until = std::chrono::steady_clock::now() + kBound;
       !s.Stopped() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(s.Stopped());
  go.Open();  // the timer had fired; it finds the state stopped
  stopper.join();
  s.Changed();
  EXPECT_EQ(events.Count("building"), 0);
  EXPECT_EQ(s.Snapshot().rev, rev);
  EXPECT_EQ(inbox->WaitUntil(std::chrono::steady_clock::now()).kind, shellapi::Inbox::Item::kTimeout);
  cancel();
}

TEST(CoreState, TheWatcherRunsWhileAnyoneSubscribes) {
  Events events;
  std::atomic<int> folders = 0;
  CoreState s({.version = "1.0",
               .gather = [&](appcore::Facts& f) { f.folders.resize(folders.load()); },
               .watch_period = 1ms,
               .trace = [&](std::string_view step) { events.Note(step); }});
  auto inbox = std::make_shared<shellapi::Inbox>();
  auto cancel = s.Subscribe(inbox);
  // Its first tick sees facts it has not seen and publishes.
  auto it = Next(*inbox);
  ASSERT_EQ(it.kind, shellapi::Inbox::Item::kSnapshot);
  EXPECT_EQ(it.snapshot.rev, 1u);
  // A change nobody reported is noticed at a later tick.
  folders = 1;
  it = Next(*inbox);
  ASSERT_EQ(it.kind, shellapi::Inbox::Item::kSnapshot);
  EXPECT_EQ(it.snapshot.rev, 2u);
  cancel();
  ASSERT_TRUE(events.WaitFor("watcher-ended", 1));
  // A later subscriber starts a new watcher, which ends in turn.
  auto again = s.Subscribe(std::make_shared<shellapi::Inbox>());
  again();
  ASSERT_TRUE(events.WaitFor("watcher-ended", 2));
}

TEST(CoreState, CallersThatMayNotRunAnAction) {
  int runs = 0;
  CoreState s({.version = "1.0",
               .run = [&](const base::Context&, const Effect&) -> std::optional<shellapi::Refusal> {
                 ++runs;
                 return std::nullopt;
               },
               .gather = [](appcore::Facts& f) { f.documents.push_back({.id = "d1", .path = "/h/a.html"}); }});
  const shellapi::Action recover{.type = "document.recover", .args = "{\"id\":\"d1\",\"destination\":\"/h/b.html\"}"};
  for (int caller : {kCallerTray, kCallerDashboard}) {
    auto o = s.Do(base::Background(), caller, recover);
    ASSERT_TRUE(o.refusal) << caller;
    EXPECT_EQ(o.refusal->code, "needs-confirmation") << caller;
  }
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(s.Do(base::Background(), kCallerShell, recover).refusal);
  EXPECT_EQ(runs, 1);
  // Power from the dashboard is never planned without native grants.
  auto trust = s.Do(base::Background(), kCallerDashboard, {.type = "folder.trust", .args = "{\"path\":\"/h\"}"});
  ASSERT_TRUE(trust.refusal);
  EXPECT_EQ(trust.refusal->code, "needs-confirmation");
  EXPECT_EQ(runs, 1);
}

TEST(CoreState, TheDashboardOpensOnlyTheFileFirstOpened) {
  base::ScopedTempDir dir;
  const std::string page = dir.path() + "/a.html";
  ASSERT_TRUE(base::WriteFile(page, "<p>one</p>"));
  int runs = 0;
  CoreState s({.version = "1.0",
               .config_dir = dir.path(),
               .run = [&](const base::Context&, const Effect&) -> std::optional<shellapi::Refusal> {
                 ++runs;
                 return std::nullopt;
               }});
  s.NoteOpen(page, "file", true);
  ASSERT_EQ(s.RecentPaths().size(), 1u);
  const std::string id = s.Built().documents.at(0).id;
  const shellapi::Action open{.type = "document.open", .args = "{\"id\":\"" + id + "\"}"};
  EXPECT_FALSE(s.Do(base::Background(), kCallerDashboard, open).refusal);
  EXPECT_EQ(runs, 1);
  // Another file now sits at the path; a later recorded open keeps the
  // identity of the first.
  ASSERT_TRUE(base::WriteFile(dir.path() + "/b.html", "<p>two</p>"));
  ASSERT_EQ(::rename((dir.path() + "/b.html").c_str(), page.c_str()), 0);
  s.NoteOpen(page, "file", true);
  auto refused = s.Do(base::Background(), kCallerDashboard, open);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->code, "needs-confirmation");
  EXPECT_EQ(refused.refusal->subject_id, id);
  EXPECT_EQ(runs, 1);
  // The desktop app opens it as asked.
  EXPECT_FALSE(s.Do(base::Background(), kCallerShell, open).refusal);
  EXPECT_EQ(runs, 2);
}

TEST(CoreState, SnapshotHasTheAlwaysPresentLists) {
  CoreState s({.version = "1.0", .port = [] { return 1212; }});
  auto snap = s.Snapshot();
  auto v = json::Read(snap.json);
  ASSERT_TRUE(v) << snap.json;
  EXPECT_EQ(s.Epoch().size(), 16u);
  EXPECT_EQ((*v)["epoch"].string(), s.Epoch());
  EXPECT_EQ((*v)["host"]["os"].string(), "linux");
  for (const char* list : {"documents", "folders", "programs", "readAccess", "requests", "waiting", "installedApps",
                           "runningNow", "pageGrants"}) {
    EXPECT_TRUE((*v)[list].IsArray()) << list;
  }
}


TEST(CoreState, DocumentIDsAreTheLetterDAndFifteenDigits) {
  const std::string id = DocumentID("/home/p/plan.html");
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id[0], 'd');
  EXPECT_EQ(id.substr(1), base::Sha256Hex("/home/p/plan.html").substr(0, 15));
  EXPECT_EQ(ShortHash("abc"), "ba7816bf8f01cfe");
}

TEST(CoreState, PageLoadsAreRecordedOnceAMinuteAndNeverForForgottenPages) {
  base::ScopedTempDir dir;
  const std::string page = dir.path() + "/plan.html";
  ASSERT_TRUE(base::WriteFile(page, "<p>one</p>"));
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir.path() + "-link").c_str()), 0);
  auto now = std::chrono::system_clock::time_point() + std::chrono::hours(500000);
  CoreState s({.version = "1.0",
               .config_dir = dir.path(),
               .folder_of = [](const std::string&) { return std::string("f1"); },
               .now = [&] { return now; }});
  const std::string file = dir.path() + "/recents.json";
  // Through a link: recorded under the resolved path and its id.
  s.NoteOpen(dir.path() + "-link/plan.html", "trusted", false);
  auto entries = s.RecentEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, page);
  EXPECT_EQ(entries[0].id, DocumentID(page));
  EXPECT_EQ(entries[0].folder_id, "f1");
  EXPECT_EQ(entries[0].how, "trusted");
  std::string before = base::ReadFile(file).value_or("");
  now += 59s;
  s.NoteOpen(page, "trusted", false);
  EXPECT_EQ(base::ReadFile(file).value_or(""), before);  // within the minute: untouched
  now += 1s;
  s.NoteOpen(page, "trusted", false);
  EXPECT_NE(base::ReadFile(file).value_or(""), before);

  // Forgotten: listed no more, page loads leave it out, the person's own
  // open brings it back.
  ASSERT_FALSE(s.Forget(DocumentID(page)));
  EXPECT_TRUE(s.RecentEntries().empty());
  EXPECT_TRUE(s.Built().documents.empty());
  now += 120s;
  s.NoteOpen(page, "trusted", false);
  EXPECT_TRUE(s.RecentEntries().empty());
  s.NoteOpen(page, "file", true);
  ASSERT_EQ(s.RecentEntries().size(), 1u);
  EXPECT_EQ(s.Built().documents.size(), 1u);
  // An id no row has is refused.
  auto r = s.Forget("d000000000000000");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, "no-such-document");
  EXPECT_EQ(r->subject_id, "d000000000000000");
  ::unlink((dir.path() + "-link").c_str());
}

TEST(CoreState, ForgettingWithoutAStoreIsRefused) {
  CoreState s({.version = "1.0"});
  auto r = s.Forget("d000000000000000");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, "no-such-document");
}

}  // namespace
}  // namespace fernwick::corestate
