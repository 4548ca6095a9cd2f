// Sync in a test's own core: notices shown once per id and recorded only
// once they reached the person, the added-team notices, the held conflicts
// read into events (a failing file keeps its list, logged once per run of
// failures), the merge of account rows and the want-free paths of connect.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/history/versions/store.h"
#include "core/program/app_state/test_config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "lib/http/server.h"
#include "core/program/sync/conflicts.h"
#include "core/program/sync/connect.h"
#include "core/program/sync/history.h"
#include "core/program/sync/notices.h"
#include "core/program/sync/state.h"
#include "core/shell/state/core_state.h"
#include "lib/base/file_util.h"

namespace fernwick::hostsync {
namespace {

namespace fs = std::filesystem;

class SyncCore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-sync-XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("FERNWICK_SECRET_STORE", "file", 1);
    ASSERT_TRUE(hoststate::LoadTestRuntime(rt_, root_));
    rt_.core = std::make_shared<corestate::CoreState>(corestate::CoreState::Options{.version = "2.3.0", .os = "linux"});
    rt_.notify = [this](const std::string& title, const std::string& body) -> base::Status {
      std::lock_guard lk(mu_);
      shown_.push_back(title + " | " + body);
      cv_.notify_all();
      if (fail_notify_) return base::Fail("no notification service");
      return base::Ok();
    };
    a_.rt = &rt_;
  }
  void TearDown() override {
    a_.tasks.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    unsetenv("FERNWICK_CONFIG_BASE");
    unsetenv("FERNWICK_APP_DATA_DIR");
    unsetenv("FERNWICK_SECRET_STORE");
    fs::remove_all(root_);
  }
  void WriteRecord(const std::string& text) {
    std::ofstream(rt_.config_dir + "/sync.json") << text;
  }
  // Waits until n system notifications were asked for.
  bool WaitShown(size_t n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return shown_.size() >= n; });
  }
  std::vector<std::string> Notified() {
    State& s = Of(a_);
    std::lock_guard lk(s.mu);
    return (*RecordLocked(a_))->Notified;
  }
  std::string Log() {
    std::ifstream in(root_ + "/fernwick.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits for the notice task of the last Notice to record what it did.
  void Settled() {
    for (int i = 0; i < 200; i++) {
      {
        std::lock_guard lk(Of(a_).mu);
        if (Of(a_).delivering.empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string root_;
  hoststate::Runtime rt_;
  hoststate::App a_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> shown_;
  bool fail_notify_ = false;
};

shellapi::Notice Conflict(std::string id, std::string name = "My Notes/a b.html") {
  return shellapi::Notice{.id = std::move(id), .kind = "conflict", .folder_id = "a1a1a1a1a1a1a1a1",
                          .name = std::move(name), .detail = "both-edited"};
}

TEST_F(SyncCore, ANoticeReachesTheStreamOnce) {
  std::vector<shellapi::Notice> got;
  uint64_t sub = rt_.notices.Subscribe([&](const shellapi::Notice& n) {
    got.push_back(n);
    return true;
  });
  Notice(a_, Conflict("S:k1:1"));
  Notice(a_, Conflict("S:k1:1"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, "notice");
  EXPECT_EQ(Notified(), std::vector<std::string>{"S:k1:1"});
  EXPECT_NE(base::ReadFile(rt_.config_dir + "/sync.json")->find("\"S:k1:1\""), std::string::npos);
  // The shown list keeps the newest 500: the first comes again after 501.
  for (int i = 0; i < 500; i++) Notice(a_, Conflict(fmt::format("n{}", i)));
  EXPECT_EQ(Notified().size(), 500u);
  Notice(a_, Conflict("S:k1:1"));
  EXPECT_EQ(got.size(), 502u);
  rt_.notices.Unsubscribe(sub);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SyncCore, ANoticeNobodyTookShowsAsANotification) {
  // A stream whose queue is full takes nothing: the notification shows it.
  uint64_t sub = rt_.notices.Subscribe([](const shellapi::Notice&) { return false; });
  Notice(a_, Conflict("S:k1:1"));
  ASSERT_TRUE(WaitShown(1));
  Settled();
  EXPECT_EQ(shown_[0], "My Notes/a b.html changed in both places | Sync held this file. Open Needs you in Fernwick to choose.");
  EXPECT_EQ(Notified(), std::vector<std::string>{"S:k1:1"});
  Notice(a_, Conflict("S:k1:1"));
  Settled();
  EXPECT_EQ(shown_.size(), 1u);
  rt_.notices.Unsubscribe(sub);

  // A notification that failed is not counted as shown: the next offer tries again.
  fail_notify_ = true;
  Notice(a_, Conflict("S:k2:1", "b.html"));
  ASSERT_TRUE(WaitShown(2));
  Settled();
  EXPECT_EQ(Notified(), std::vector<std::string>{"S:k1:1"});
  EXPECT_NE(Log().find("Could not show a notification: no notification service"), std::string::npos);
  fail_notify_ = false;
  Notice(a_, Conflict("S:k2:1", "b.html"));
  ASSERT_TRUE(WaitShown(3));
  Settled();
  EXPECT_EQ(Notified(), (std::vector<std::string>{"S:k1:1", "S:k2:1"}));
}

TEST(SyncNotices, TextsAndAddedTeams) {
  struct {
    shellapi::Notice n;
    std::string title, body;
  } texts[] = {
      {{.kind = "keyStopped"}, "Your sync key was refused",
       "Syncing stopped. Your files are safe. Add a new sync key in Fernwick."},
      {{.kind = "addedToTeam", .name = "The Crew"}, "You were added to The Crew", "Set up its folder in Fernwick."},
      {{.kind = "appOutsideScriptChanged", .name = "Todo", .detail = "https://x/a.js"}, "Todo",
       "https://x/a.js changed on its site. Fernwick kept using the saved copy."},
      {{.kind = "appFirstCommandAfterEdit", .name = "Todo", .detail = "make"}, "Todo",
       "Started make after an outside edit. Open Fernwick to stop it."},
  };
  for (const auto& t : texts) {
    EXPECT_EQ(NoticeText(t.n), std::make_pair(t.title, t.body)) << t.n.kind;
  }
  auto row = [](int64_t id, std::string kind, bool enabled, std::string display) {
    config::SyncAccountRow r;
    r.AccountID = id;
    r.Kind = std::move(kind);
    r.Username = "user" + std::to_string(id);
    r.DisplayName = std::move(display);
    r.FolderID = fmt::format("{:016x}", id);
    r.Sync.Enabled = enabled;
    return r;
  };
  std::vector<shellapi::Notice> added =
      AddedTeams({row(1, "team", true, "Old")}, {row(1, "team", true, "Old"), row(2, "team", true, ""),
                                                  row(3, "team", false, "Off"), row(4, "user", true, "Me"),
                                                  row(5, "team", true, "Five")});
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].id, "addedToTeam:2");
  EXPECT_EQ(added[0].name, "user2");
  EXPECT_EQ(added[0].folder_id, "0000000000000002");
  EXPECT_EQ(added[1].id, "addedToTeam:5");
  EXPECT_EQ(added[1].name, "Five");
}

constexpr std::string_view kOneSession = R"({"v": 1, "deviceId": "d", "account": null, "paused": false,
  "keyRefused": null, "accounts": [], "notified": [],
  "syncSessions": [{"id": "S", "rootId": "a1a1a1a1a1a1a1a1", "accountId": 42, "kind": "user",
    "cached": {"username": "alice", "displayName": "Alice", "role": "owner"}, "paused": null,
    "legacyMetaDir": null, "enabled": true}]})";

TEST_F(SyncCore, HeldConflictsKeepTheirLastListWhileTheFileFails) {
  WriteRecord(std::string(kOneSession));
  const std::string file = rt_.config_dir + "/service/sync-meta/v2/S/conflicts.json";
  ASSERT_TRUE(base::MkdirAll(rt_.config_dir + "/service/sync-meta/v2/S"));
  ASSERT_TRUE(base::WriteFile(file, R"({"b":{"kind":"rejected","path":"b.html","detectedAt":2},
                                        "a":{"kind":"both-edited","path":"a.html","detectedAt":1}})"));
  std::vector<std::string> got;
  uint64_t sub = rt_.notices.Subscribe([&](const shellapi::Notice& n) {
    got.push_back(n.id);
    return true;
  });
  auto events = [&] {
    std::vector<std::string> out;
    State& s = Of(a_);
    std::lock_guard lk(s.mu);
    for (const appcore::EventFact& e : ConflictEventsLocked(a_, **RecordLocked(a_))) {
      out.push_back(e.id + " " + e.subject_id + " " + e.name + " " + e.detail);
    }
    return out;
  };
  ReadHeldConflicts(a_);
  const std::vector<std::string> both = {"S:a:1 a1a1a1a1a1a1a1a1 a.html both-edited",
                                         "S:b:2 a1a1a1a1a1a1a1a1 b.html rejected"};
  EXPECT_EQ(events(), both);
  EXPECT_EQ(got.size(), 2u);
  ReadHeldConflicts(a_);
  EXPECT_EQ(got.size(), 2u);

  const std::string line = "The held conflicts of sync session S did not read; keeping the last list";
  auto logged = [&] {
    size_t n = 0;
    const std::string log = Log();
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
    return n;
  };
  ASSERT_TRUE(base::WriteFile(file, "{"));
  ReadHeldConflicts(a_);
  ReadHeldConflicts(a_);
  EXPECT_EQ(events(), both);
  EXPECT_EQ(logged(), 1u);
  ASSERT_TRUE(base::WriteFile(file, R"({"a":{"kind":"both-edited","path":"a.html","detectedAt":1}})"));
  ReadHeldConflicts(a_);
  EXPECT_EQ(events().size(), 1u);
  ASSERT_TRUE(base::WriteFile(file, "["));
  ReadHeldConflicts(a_);
  EXPECT_EQ(logged(), 2u);
  // A file that is gone holds nothing.
  ASSERT_TRUE(base::Remove(file));
  ReadHeldConflicts(a_);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(got.size(), 2u);
  rt_.notices.Unsubscribe(sub);

  // The copy of the other side is found for its folder and path alone.
  ASSERT_TRUE(base::WriteFile(file, R"({"a":{"kind":"both-edited","path":"a.html","detectedAt":1,"remoteCopy":".corvanta/conflicts/a.html"}})"));
  EXPECT_EQ(HeldCopyFor(a_, "a1a1a1a1a1a1a1a1", "a.html"), ".corvanta/conflicts/a.html");
  EXPECT_EQ(HeldCopyFor(a_, "a1a1a1a1a1a1a1a1", "A.html"), std::nullopt);
  EXPECT_EQ(HeldCopyFor(a_, "b2b2b2b2b2b2b2b2", "a.html"), std::nullopt);
}

TEST(SyncConflicts, WhenAReportChangesThem) {
  auto report = [](std::vector<std::pair<std::string, int64_t>> sessions, std::string action = "") {
    servicelink::SyncReport r;
    for (auto& [id, n] : sessions) {
      servicelink::SyncSessionReport x;
      x.sessionId = id;
      x.conflicts = n;
      r.sessions.push_back(std::move(x));
    }
    if (!action.empty()) r.events.push_back(servicelink::SyncEvent{.id = "e", .action = action});
    return r;
  };
  std::map<std::string, std::vector<appcore::EventFact>> two{{"S", {{.id = "a"}, {.id = "b"}}}};
  std::map<std::string, std::vector<appcore::EventFact>> one{{"S", {{.id = "a"}}}};
  const servicelink::SyncReport s2 = report({{"S", 2}}), s1 = report({{"S", 1}});
  struct {
    std::string name;
    const servicelink::SyncReport* previous;
    const std::map<std::string, std::vector<appcore::EventFact>>* held;
    servicelink::SyncReport next;
    bool changed;
  } cases[] = {
      {"same again", &s2, &two, report({{"S", 2}}), false},
      {"2 to 1", &s2, &two, report({{"S", 1}}), true},
      {"held differs", &s1, &two, report({{"S", 1}}), true},
      {"a conflict event", &s2, &two, report({{"S", 2}}, "conflict"), true},
      {"a resolved event", &s2, &two, report({{"S", 2}}, "resolved"), true},
      {"other events", &s2, &two, report({{"S", 2}}, "upload"), false},
      {"first report", nullptr, &one, report({{"S", 1}}), true},
      {"first, none held", nullptr, &one, report({{"T", 0}}), false},
      {"a session with conflicts left", &s2, &two, report({}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(ConflictsChanged(c.previous, *c.held, c.next), c.changed) << c.name;
}

TEST_F(SyncCore, HistoryOnlyForFoldersThatSync) {
  WriteRecord(std::string(kOneSession));
  KeepSettled(a_, "a1a1a1a1a1a1a1a1", "a.html", "both");
  auto page = FolderHistory(a_, "a1a1a1a1a1a1a1a1", "");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find(R"("kind":"settled","path":"a.html","detail":"both"})"), std::string::npos) << *page;
  EXPECT_NE(page->find(R"({"id":"settled:a.html:)"), std::string::npos) << *page;
  ASSERT_TRUE(base::WriteFile(rt_.config_dir + "/sync-history/b2b2b2b2b2b2b2b2.jsonl", "{\"id\":\"x\"}\n"));
  EXPECT_EQ(FolderHistory(a_, "b2b2b2b2b2b2b2b2", ""), std::nullopt);
}

TEST_F(SyncCore, ConnectRefusalsBeforeTheService) {
  // No service runner: a good key waits for nothing and is "service-needed".
  auto shape = Connect(a_, base::Background(), "cvsk_" + std::string(64, 'a') + "\n", "");
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->code, "sync-key-shape");
  EXPECT_EQ(shape->field, "key");
  auto none = Connect(a_, base::Background(), "cvsk_" + std::string(64, 'a'), "");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->code, "service-needed");
  EXPECT_EQ(Of(a_).connecting.load(), 0);
  EXPECT_FALSE(base::Exists(rt_.config_dir + "/sync.json"));
}

TEST_F(SyncCore, AccountRowsKeepTheirFolderIds) {
  config::SyncAccountRow old;
  old.AccountID = 42;
  old.FolderID = "a1a1a1a1a1a1a1a1";
  config::SyncAccountRow gone;
  gone.AccountID = 5;
  gone.FolderID = "b2b2b2b2b2b2b2b2";
  std::vector<synckey::DiscoveredAccount> found(2);
  found[0].id = 7;
  found[0].kind = "team";
  found[0].username = "crew";
  found[0].web_url = "https://x/crew";
  found[0].sync_enabled = true;
  found[1].id = 42;
  found[1].username = "alice";
  std::vector<config::SyncAccountRow> rows = MergeAccountRows(a_, {old, gone}, found);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].AccountID, 7);
  EXPECT_EQ(rows[0].FolderID.size(), 16u);
  EXPECT_NE(rows[0].FolderID, "b2b2b2b2b2b2b2b2");
  EXPECT_EQ(rows[0].WebURL, "https://x/crew");
  EXPECT_TRUE(rows[0].Sync.Enabled);
  EXPECT_EQ(rows[1].FolderID, "a1a1a1a1a1a1a1a1");
  EXPECT_EQ(rows[1].Username, "alice");
}

}  // namespace
}  // namespace fernwick::hostsync
