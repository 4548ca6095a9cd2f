// Sync in a test's own core: notices shown once per id and recorded only
// once they reached the person, the added-team notices, the held conflicts
// read into events (a failing file keeps its list, logged once per run of
// failures), the merge of account rows and the want-free paths of connect.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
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
#include "core/program/sync/facts.h"
#include "core/program/sync/preview.h"
#include "core/program/sync/reports.h"
#include "core/program/sync/history.h"
#include "core/program/sync/notices.h"
#include "core/program/sync/state.h"
#include "core/shell/state/core_state.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"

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
  // The newest report, kept as the report route keeps it (under mu).
  void SetLast(servicelink::SyncReport report) {
    std::lock_guard lk(Of(a_).mu);
    Of(a_).last = std::move(report);
  }
  // Waits for the notice task of the last Notice to record what it did.
  void Settled() {
    for (int i = 0; i < 3000; i++) {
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

// alice connected; session S syncs folder a1.. of her account, session T
// the team crew's folder b2..; account 8 has no folder here.
constexpr std::string_view kRecord = R"({"v":1,"deviceId":"d",
  "account":{"actorId":42,"username":"alice","keySuffix":"aaaa","connectedAt":"2024-05-01T10:00:00Z"},
  "accounts":[{"accountId":42,"kind":"user","username":"alice","role":"owner","folderId":"a1a1a1a1a1a1a1a1",
               "sync":{"enabled":true,"reason":null}},
              {"accountId":7,"kind":"team","username":"crew","displayName":"The Crew","role":"editor",
               "folderId":"b2b2b2b2b2b2b2b2","sync":{"enabled":true,"reason":null}},
              {"accountId":8,"kind":"team","username":"gone","role":"editor","folderId":"c3c3c3c3c3c3c3c3",
               "sync":{"enabled":false,"reason":"plan"}}],
  "syncSessions":[{"id":"S","rootId":"a1a1a1a1a1a1a1a1","accountId":42,"kind":"user","enabled":true,
                   "cached":{"username":"alice","displayName":"","role":"owner"},
                   "paused":{"reason":"quota","since":"2024-05-01T10:00:00Z"}},
                  {"id":"T","rootId":"b2b2b2b2b2b2b2b2","accountId":7,"kind":"team","enabled":true,
                   "cached":{"username":"crew","displayName":"The Crew","role":"editor"},"paused":null}]})";

servicelink::SyncReport ReportOf(std::string_view text) {
  servicelink::SyncReport r;
  auto v = json::Read(text);
  EXPECT_TRUE(v) << text;
  if (v) { EXPECT_TRUE(servicelink::FromJson(*v, &r, {})) << text; }
  return r;
}

TEST(SyncReports, NewKeyRevocations) {
  const auto revoked = ReportOf(R"({"sessions":[{"sessionId":"S","paused":{"reason":"key-revoked"}}]})");
  const auto other = ReportOf(R"({"sessions":[{"sessionId":"S","paused":{"reason":"viewer"}}]})");
  const auto odd = ReportOf(R"({"sessions":[{"sessionId":"S","paused":"key-revoked"}]})");
  const auto t = ReportOf(R"({"sessions":[{"sessionId":"T","paused":{"reason":"key-revoked"}}]})");
  struct Case {
    const servicelink::SyncReport* previous;
    const servicelink::SyncReport& next;
    bool want;
  } cases[] = {
      {nullptr, revoked, true},   // the first report since start
      {&revoked, revoked, false},  // the same revocation again
      {&other, revoked, true},
      {&revoked, t, true},         // another session, absent before
      {&revoked, other, false},
      {nullptr, odd, false},       // a pause that does not read as an object
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(NewlyKeyRevoked(cases[i].previous, cases[i].next), cases[i].want) << i;
  }
}

TEST(SyncPreview, HumanBytes) {
  const std::pair<int64_t, const char*> cases[] = {{0, "0 bytes"},      {999, "999 bytes"},   {1000, "1.0 KB"},
                                                   {1234, "1.2 KB"},    {1500, "1.5 KB"},     {25000000, "25 MB"},
                                                   {999999, "1000 KB"}, {4200000000000000, "4200 TB"}};
  for (auto [n, want] : cases) EXPECT_EQ(HumanBytes(n), want) << n;
}

TEST_F(SyncCore, AReportKeepsTheServicesSessionFieldsAndTheAccounts) {
  WriteRecord(std::string(kRecord));
  // S: its row clears the pause and keeps what it leaves unchanged; T: a row
  // naming another session changes nothing.
  ASSERT_TRUE(TakeSyncReport(a_, ReportOf(R"({"seq":1,"sessions":[
      {"sessionId":"S","rootId":"a1a1a1a1a1a1a1a1","record":{"id":"S","paused":null,"accountId":0,"cached":null,
                                                              "legacyMetaDir":"old/meta"}},
      {"sessionId":"T","rootId":"b2b2b2b2b2b2b2b2","record":{"id":"S","paused":{"reason":"viewer","since":"x"}}}],
    "accounts":[{"id":42,"kind":"user","username":"alice","role":"owner","sync":{"enabled":true}},
                {"id":9,"kind":"team","username":"new","role":"editor","sync":{"enabled":true}}]})")));
  ASSERT_TRUE(WaitShown(1));
  {
    std::lock_guard lk(Of(a_).mu);
    const config::Sync& r = **RecordLocked(a_);
    EXPECT_FALSE(r.SyncSessions[0].Paused);
    EXPECT_EQ(r.SyncSessions[0].AccountID, 42);
    EXPECT_EQ(r.SyncSessions[0].Cached.Username, "alice");
    EXPECT_EQ(r.SyncSessions[0].LegacyMetaDir, "old/meta");
    EXPECT_FALSE(r.SyncSessions[1].Paused);
    // Listed accounts first; crew stays while its folder syncs here, gone goes.
    ASSERT_EQ(r.Accounts.size(), 3u);
    EXPECT_EQ(r.Accounts[0].FolderID, "a1a1a1a1a1a1a1a1");
    EXPECT_EQ(r.Accounts[1].Username, "new");
    EXPECT_EQ(r.Accounts[2].Username, "crew");
    EXPECT_FALSE(r.KeyRefused);
  }
  EXPECT_EQ(shown_[0], "You were added to new | Set up its folder in Fernwick.");
  auto on_disk = config::LoadSync(rt_.config_dir);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->Accounts.size(), 3u);

  // A revoked key stops sync once, with one notice.
  const char* revoked = R"({"seq":2,"sessions":[{"sessionId":"S","rootId":"a1a1a1a1a1a1a1a1",
                                                   "paused":{"reason":"key-revoked"}}]})";
  ASSERT_TRUE(TakeSyncReport(a_, ReportOf(revoked)));
  ASSERT_TRUE(TakeSyncReport(a_, ReportOf(R"({"seq":3,"keyRefused":true})")));
  ASSERT_TRUE(WaitShown(2));
  Settled();
  std::string since;
  {
    std::lock_guard lk(Of(a_).mu);
    const config::Sync& r = **RecordLocked(a_);
    ASSERT_TRUE(r.KeyRefused);
    since = r.KeyRefused->Since;
  }
  // Each notice is recorded once it has shown, on its own task: in either order.
  std::vector<std::string> notified = Notified();
  std::sort(notified.begin(), notified.end());
  EXPECT_EQ(notified, (std::vector<std::string>{"addedToTeam:9", "keyStopped:" + since}));
  EXPECT_EQ(shown_.size(), 2u);
}

TEST_F(SyncCore, AReportWithoutAnAccountOrRecord) {
  WriteRecord(R"({"v":1,"deviceId":"d","accounts":[],"syncSessions":[]})");
  ASSERT_TRUE(TakeSyncReport(a_, ReportOf(R"({"seq":1,"keyRefused":true,"accounts":[{"id":1,"kind":"team"}]})")));
  {
    std::lock_guard lk(Of(a_).mu);
    EXPECT_FALSE((*RecordLocked(a_))->KeyRefused);
    EXPECT_TRUE((*RecordLocked(a_))->Accounts.empty());
  }
  EXPECT_FALSE(base::Exists(rt_.config_dir + "/sync.json.tmp"));
}

TEST_F(SyncCore, ARecordThatDoesNotReadRefusesTheReport) {
  WriteRecord("{corrupt");
  EXPECT_FALSE(TakeSyncReport(a_, ReportOf(R"({"seq":1,"events":[{"id":"e","rootId":"a1a1a1a1a1a1a1a1",
      "at":"2024-05-01T10:00:00Z","action":"upload","file":"a.html"}]})")));
  EXPECT_NE(Log().find("Could not keep a sync report: sync.json: "), std::string::npos);
  EXPECT_FALSE(base::Exists(rt_.config_dir + "/sync-history/a1a1a1a1a1a1a1a1.jsonl"));
}

TEST_F(SyncCore, ARevocationRefusedWhileTheRecordDoesNotReadStopsTheKeyWhenSentAgain) {
  const servicelink::SyncReport revoked = ReportOf(R"({"seq":1,"sessions":[{"sessionId":"S",
      "rootId":"a1a1a1a1a1a1a1a1","paused":{"reason":"key-revoked"}}]})");
  WriteRecord("{corrupt");
  EXPECT_FALSE(TakeSyncReport(a_, revoked));
  WriteRecord(std::string(kRecord));
  ASSERT_TRUE(TakeSyncReport(a_, revoked));
  ASSERT_TRUE(WaitShown(1));
  EXPECT_EQ(shown_[0], "Your sync key was refused | Syncing stopped. Your files are safe. Add a new sync key in Fernwick.");
  std::lock_guard lk(Of(a_).mu);
  EXPECT_TRUE((*RecordLocked(a_))->KeyRefused);
}

// A moved session's conflicts lie where its legacyMetaDir names, beneath the
// service's sync-meta folder; a name leading anywhere else (a hand-edited
// record) reads nothing and is logged; a report naming one is refused.
TEST_F(SyncCore, HeldConflictsAreReadBeneathSyncMetaOnly) {
  const std::string outside = root_ + "/outside";
  const std::string list = R"({"k":{"kind":"rejected","path":"x.html","detectedAt":1}})";
  ASSERT_TRUE(base::MkdirAll(outside));
  ASSERT_TRUE(base::WriteFile(outside + "/conflicts.json", list));
  ASSERT_TRUE(base::MkdirAll(rt_.config_dir + "/service/sync-meta/old/S"));
  ASSERT_TRUE(base::WriteFile(rt_.config_dir + "/service/sync-meta/old/S/conflicts.json", list));
  std::string record(kOneSession);
  record.replace(record.find(R"("legacyMetaDir": null)"), 21, R"("legacyMetaDir": "old/S")");
  std::string second = R"(, {"id": "T", "rootId": "b2b2b2b2b2b2b2b2", "accountId": 42, "kind": "user",
    "cached": {"username": "alice"}, "paused": null, "legacyMetaDir": ")" + outside + R"(", "enabled": true}]})";
  record.replace(record.rfind("]}"), 2, second);
  WriteRecord(record);
  ReadHeldConflicts(a_);
  {
    State& s = Of(a_);
    std::lock_guard lk(s.mu);
    std::vector<std::string> ids;
    for (const appcore::EventFact& e : ConflictEventsLocked(a_, **RecordLocked(a_))) ids.push_back(e.id);
    EXPECT_EQ(ids, std::vector<std::string>{"S:k:1"});
  }
  EXPECT_NE(Log().find("The held conflicts of sync session T did not read"), std::string::npos) << Log();

  ASSERT_TRUE(TakeSyncReport(a_, ReportOf(R"({"seq":1,"sessions":[{"sessionId":"S","rootId":"a1a1a1a1a1a1a1a1",
      "record":{"id":"S","legacyMetaDir":"v2/../../x"}}]})")));
  EXPECT_NE(Log().find(R"(A sync report's row for session S did not read: sync report: legacyMetaDir "v2/../../x" )"
                       "is not a folder beneath sync-meta"),
            std::string::npos)
      << Log();
  std::lock_guard lk(Of(a_).mu);
  EXPECT_EQ((*RecordLocked(a_))->SyncSessions[0].LegacyMetaDir, "old/S");
}

TEST_F(SyncCore, EventsGoIntoEachFoldersHistory) {
  KeepSyncHistory(a_, ReportOf(R"({"events":[
      {"id":"1","rootId":"a1a1a1a1a1a1a1a1","at":"t1","action":"download","file":"a"},
      {"id":"2","rootId":"b2b2b2b2b2b2b2b2","at":"t2","action":"relocate","file":"b"},
      {"id":"3","rootId":"a1a1a1a1a1a1a1a1","at":"t3","action":"conflict-copy","file":"c"},
      {"id":"4","rootId":"a1a1a1a1a1a1a1a1","at":"t4","action":"wave","file":"d"},
      {"id":"","rootId":"a1a1a1a1a1a1a1a1","at":"t5","action":"upload","file":"e"},
      {"id":"6","rootId":"","at":"t6","action":"upload","file":"f"},
      {"id":"7","rootId":"a1a1a1a1a1a1a1a1","at":"t7","action":"resolved","file":"g"}]})").events);
  auto a1 = History(a_).PageOf("a1a1a1a1a1a1a1a1", "", 10);
  ASSERT_TRUE(a1);
  std::vector<std::string> got;
  for (const synchistory::Entry& e : a1->entries) got.push_back(e.id + " " + e.kind + " " + e.path + " " + e.detail);
  EXPECT_EQ(got, (std::vector<std::string>{"7 settled g resolved", "3 conflict c conflict-copy", "1 downloaded a download"}));
  auto b2 = History(a_).PageOf("b2b2b2b2b2b2b2b2", "", 10);
  ASSERT_TRUE(b2);
  ASSERT_EQ(b2->entries.size(), 1u);
  EXPECT_EQ(b2->entries[0].kind, "renamed");
}

TEST_F(SyncCore, FactsFollowTheNewestReport) {
  WriteRecord(std::string(kRecord));
  auto facts = [&] {
    appcore::Facts f;
    f.folders.push_back({.id = "a1a1a1a1a1a1a1a1", .name = "notes"});
    f.folders.push_back({.id = "b2b2b2b2b2b2b2b2", .name = "crew"});
    GatherSyncFacts(a_, f);
    return f;
  };
  // Before any report: S paused by its record, T up to date.
  appcore::Facts f = facts();
  EXPECT_EQ(f.folders[0].sync.state, "paused");
  EXPECT_EQ(f.folders[1].sync.state, "up-to-date");
  ASSERT_EQ(f.folders.size(), 3u);  // gone's folder, not here, paused by its row
  EXPECT_EQ(f.folders[2].sync.state, "paused");

  struct Case {
    std::string t;  // T's session report
    std::string want;
  } cases[] = {
      {R"("status":"syncing","pendingCount":0)", "syncing"},
      {R"("status":"idle","pendingCount":3)", "syncing"},
      {R"("status":"idle","conflicts":2,"pendingCount":3)", "conflicts"},
      {R"("status":"idle")", "up-to-date"},
      {R"("status":"idle","paused":{"reason":"viewer"})", "paused"},
  };
  for (const Case& c : cases) {
    SetLast(ReportOf(R"({"sessions":[{"sessionId":"T","rootId":"b2b2b2b2b2b2b2b2",)" + c.t + "}]}"));
    EXPECT_EQ(facts().folders[1].sync.state, c.want) << c.t;
  }
  // A viewer pause makes a viewer of a team's editor, counted once.
  f = facts();
  EXPECT_TRUE(f.folders[1].viewer);
  EXPECT_EQ(f.folders[1].sync.role, "viewer");
  EXPECT_EQ(f.sync.view_only_teams, 1);

  SetLast(ReportOf(R"({"sessions":[
      {"sessionId":"S","rootId":"a1a1a1a1a1a1a1a1","pendingCount":2,"lastSyncAt":"2024-05-02T10:00:00Z"},
      {"sessionId":"T","rootId":"b2b2b2b2b2b2b2b2","pendingCount":3,"lastSyncAt":"2024-05-03T10:00:00.250Z",
       "progress":{"phase":"download","done":1,"total":4,"bytesDone":10,"bytesTotal":40},
       "removalHeld":{"files":2,"paths":["a.html","b/c.html"]}}]})"));
  f = facts();
  EXPECT_EQ(f.sync.syncing_files, 5);
  ASSERT_TRUE(f.sync.last_finished_at);
  EXPECT_EQ(base::FormatRFC3339(*f.sync.last_finished_at), "2024-05-03T10:00:00Z");
  ASSERT_TRUE(f.folders[1].sync.download);
  EXPECT_EQ(f.folders[1].sync.download->bytes_total, 40);
  ASSERT_EQ(f.events.size(), 1u);
  const std::string digest = base::Sha256Hex(std::string("a.html\0b/c.html", 15)).substr(0, 12);
  EXPECT_EQ(f.events[0].id, "removalHeld:b2b2b2b2b2b2b2b2:" + digest);
  EXPECT_EQ(f.events[0].detail, "2");
  EXPECT_EQ(f.events[0].name, "The Crew");
  // A session switched off shows "off" even while all sync is paused.
  {
    std::lock_guard lk(Of(a_).mu);
    (*RecordLocked(a_))->Paused = true;
    (*RecordLocked(a_))->SyncSessions[1].Enabled = false;
  }
  f = facts();
  EXPECT_EQ(f.folders[1].sync.state, "off");
  EXPECT_TRUE(f.events.empty());
  // Today's counts follow the history as it grows, with nothing else changed.
  const int64_t before = facts().folders[0].sync.uploaded_today;
  const std::string now = base::FormatRFC3339(std::chrono::system_clock::now());
  ASSERT_TRUE(History(a_).Append("a1a1a1a1a1a1a1a1", {{"u1", now, "uploaded", "a.html", "upload"}}));
  EXPECT_EQ(facts().folders[0].sync.uploaded_today, before + 1);
}

}  // namespace
}  // namespace fernwick::hostsync
