// Sync reports, the wanted state, setting up account and team folders with
// their first download, and the sync command, against the fake service
// playing the hosted one: alice is connected with her own folder syncing as
// session S; the team crew and bob's account have no folder here yet.
#include <gtest/gtest.h>
#include <re2/re2.h>


#include "lib/base/encoding.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "tests/sync/sync_core.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kCrew = "b2b2b2b2b2b2b2b2", kBob = "c3c3c3c3c3c3c3c3";

std::string SyncRecord(const std::string& key, bool paused = false) {
  return fmt::format(R"({{
  "v": 1, "deviceId": "0b9c9bfa-8f7e-4d5c-9a0b-7c1d2e3f4a5b",
  "account": {{"actorId": 42, "username": "alice", "fullName": "Alice Archer", "keySuffix": "{}",
               "keyStore": "file", "connectedAt": "2024-05-01T10:00:00Z"}},
  "paused": {}, "keyRefused": null,
  "accounts": [{{"accountId": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                 "folderId": "{}", "sync": {{"enabled": true, "reason": null}}, "webUrl": null}},
               {{"accountId": 7, "kind": "team", "username": "crew", "displayName": "The Crew", "role": "editor",
                 "folderId": "{}", "sync": {{"enabled": true, "reason": null}}, "webUrl": null}},
               {{"accountId": 8, "kind": "user", "username": "bob", "displayName": "", "role": "owner",
                 "folderId": "{}", "sync": {{"enabled": true, "reason": null}}, "webUrl": null}}],
  "syncSessions": [{{"id": "S", "rootId": "{}", "accountId": 42, "kind": "user",
                     "cached": {{"username": "alice", "displayName": "Alice", "role": "owner"}}, "paused": null,
                     "legacyMetaDir": null, "enabled": true}}],
  "notified": []
}}
)",
                     key.substr(key.size() - 4), paused, kRoot, kCrew, kBob, kRoot);
}

class SyncSetUp : public SyncCoreTest {
 protected:
  // The attach line reaches the log a moment before the runner says
  // "running": wait for the state the set-up and the previews ask for.
  void SetUp() override {
    SyncCoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(Eventually([&] { return Snapshot()["host"]["service"].StringOr("") == "running"; }));
  }
  void WriteSync() override {
    notices = RecordNotices(f);
    WriteText(SyncFile(), SyncRecord(kAlice));
    WriteKey(kAlice);
    // The hosted service's files: three of crew's, one of bob's.
    json::Value hosted = JSONOf(ReadText(data + "/hosted.json"));
    json::Value files = JSONOf(R"({"7": {"a.html": "<p>a</p>", "b.html": "<p>b</p>", "sub/c.html": "<p>c</p>"},
                                  "8": {"x.html": "<p>x</p>", "same.html": "<p>same</p>"}})");
    hosted.object().Find(kAlice)->Set("files", files);
    WriteText(data + "/hosted.json", Text(hosted));
  }
  json::Value Snapshot() { return JSONOf(app->Call("GET", "/shell/v1/snapshot").body); }
  const json::Value* Folder(const json::Value& snap, std::string_view id) {
    for (const json::Value& x : snap["folders"].array()) {
      if (x["id"].StringOr("") == id) return &x;
    }
    return nullptr;
  }
  std::vector<json::Value> Sessions() {
    const json::Value whole = JSONOf(ReadText(SyncFile()));
    std::vector<json::Value> out;
    for (const json::Value& x : whole["syncSessions"].array()) out.push_back(x);
    return out;
  }
  // The bodies the fake got on /sync/v1/configure, in order.
  std::vector<json::Value> Configured() {
    std::vector<json::Value> out;
    for (const std::string& line : FileLines(data + "/requests.jsonl")) {
      json::Value v = JSONOf(line);
      if (v["path"].StringOr("") == "/sync/v1/configure") out.push_back(v["body"]);
    }
    return out;
  }
  void Report(const std::string& name, const std::string& body) { WriteText(data + "/report-" + name + ".json", body); }
  bool Sent(const std::string& name) { return std::filesystem::exists(data + "/report-" + name + ".json.sent"); }
  std::string notices;
};

TEST_F(SyncSetUp, TeamFolderIsTrustedServedAndDownloaded) {
  const std::string busy = f.home + "/busy", team = f.home + "/Crew";
  WriteText(busy + "/old.html", "x");
  json::Value refused = Act("folder.setUpTeam", fmt::format(R"({{"id":"{}","path":"{}"}})", kCrew, busy));
  EXPECT_EQ(refused["error"]["code"].StringOr(""), "sync-folder-not-empty") << Text(refused);
  // A folder holding only what the system and the bookkeeping leave counts as empty.
  WriteText(team + "/.DS_Store", "");
  WriteText(team + "/.corvanta/x", "");
  int status = 0;
  json::Value ok = Act("folder.setUpTeam", fmt::format(R"({{"id":"{}","path":"{}"}})", kCrew, team), &status);
  ASSERT_EQ(status, 200) << Text(ok);
  ASSERT_FALSE(ok.Find("error")) << Text(ok);
  const std::string done = fmt::format("The first download for folder {} finished: 3 files", kCrew);
  ASSERT_TRUE(Eventually([&] { return Count(done) == 1; })) << app->Stderr();
  EXPECT_EQ(ReadText(team + "/sub/c.html"), "<p>c</p>");
  std::vector<json::Value> sessions = Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_TRUE(RE2::FullMatch(std::string(sessions[1]["id"].StringOr("")), "[0-9a-f]{32}")) << Text(sessions[1]);
  EXPECT_EQ(sessions[1]["rootId"].StringOr(""), kCrew);
  EXPECT_EQ(sessions[1]["accountId"].IntOr(0), 7);
  json::Value snap = Snapshot();
  const json::Value* folder = Folder(snap, kCrew);
  ASSERT_TRUE(folder) << Text(snap);
  EXPECT_TRUE((*folder)["trusted"].BoolOr(false)) << Text(*folder);
  EXPECT_TRUE((*folder)["served"].BoolOr(false)) << Text(*folder);
  EXPECT_EQ((*folder)["shared"]["service"].StringOr(""), "Corvanta") << Text(*folder);
  // The downloads are in the folder's history, and the wanted state sent
  // once the binding ended carries the new session.
  json::Value page = JSONOf(app->Call("GET", fmt::format("/shell/v1/folders/{}/history", kCrew)).body);
  EXPECT_EQ(page["entries"].size(), 3u) << Text(page);
  ASSERT_TRUE(Eventually([&] {
    auto c = Configured();
    return !c.empty() && c.back()["sessions"].size() == 2;
  }));
  std::vector<std::string> roots;
  const json::Value last = Configured().back();
  for (const json::Value& r : last["roots"].array()) roots.push_back(std::string(r["id"].StringOr("")));
  EXPECT_EQ(roots, (std::vector<std::string>{std::string(kRoot), std::string(kCrew)}));
  // A folder that stops being served stops syncing first (its session off,
  // the folder still a root), then is gone from the state sent for its
  // removal.
  const size_t before = Configured().size();
  json::Value stopped = Act("folder.stopServing", fmt::format(R"({{"id":"{}"}})", kCrew));
  ASSERT_FALSE(stopped.Find("error")) << Text(stopped);
  ASSERT_TRUE(Eventually([&] { return Configured().size() >= before + 2; }));
  const json::Value off = Configured()[before], gone = Configured()[before + 1];
  EXPECT_FALSE(off["sessions"][1]["enabled"].BoolOr(true)) << Text(off);
  EXPECT_EQ(off["roots"].size(), 2u) << Text(off);
  ASSERT_EQ(gone["roots"].size(), 1u) << Text(gone);
  EXPECT_EQ(gone["roots"][0]["id"].StringOr(""), kRoot);
  EXPECT_FALSE(Sessions()[1]["enabled"].BoolOr(true));
}

TEST_F(SyncSetUp, ExistingFolderAsksFirstAndAFailedDownloadIsUndone) {
  const std::string mine = f.home + "/Bob";
  WriteText(mine + "/same.html", "<p>same</p>");
  WriteText(mine + "/mine.html", "<p>mine</p>");
  const std::string args = fmt::format(R"({{"id":"{}","path":"{}","existing":true)", kBob, mine);
  json::Value asked = Act("folder.setUpTeam", args + "}");
  EXPECT_EQ(asked["error"]["code"].StringOr(""), "confirm-needed") << Text(asked);
  const json::Value counts = asked["error"]["counts"];
  EXPECT_EQ(counts["toUpload"].IntOr(-1), 1) << Text(counts);
  EXPECT_EQ(counts["toDownload"].IntOr(-1), 1) << Text(counts);
  EXPECT_EQ(counts["differ"].IntOr(-1), 0) << Text(counts);
  EXPECT_TRUE(Sessions().size() == 1);

  WriteText(data + "/script.json",
            R"({"routes": {"/sync/v1/bind": [{"body": {"ok": false, "resumable": false, "error": "quota"}}]}})");
  json::Value ok = Act("folder.setUpTeam", args + R"(,"confirmed":true})");
  ASSERT_FALSE(ok.Find("error")) << Text(ok);
  ASSERT_TRUE(Eventually([&] { return Count("The first download for folder " + std::string(kBob) + " failed: quota"); }))
      << app->Stderr();
  EXPECT_EQ(Sessions().size(), 1u);
  ASSERT_TRUE(Eventually([&] {
    const json::Value snap = Snapshot();
    const json::Value* folder = Folder(snap, kBob);
    return folder && !(*folder)["served"].BoolOr(false) && !(*folder)["trusted"].BoolOr(false) &&
           (*folder)["sync"]["setUpFailed"].StringOr("") == "quota";
  })) << Text(Snapshot());
  EXPECT_TRUE(std::filesystem::exists(mine + "/mine.html"));
}

TEST_F(SyncSetUp, ReportsGiveProblemEventsAndAStoppedKey) {
  Report("1", fmt::format(R"({{"seq":1,"sessions":[{{"sessionId":"S","rootId":"{}","status":"idle","pendingCount":0,
    "blocked":5,"blockedBy":{{"not-text":2,"case-twin":1}},"lastSyncAt":"2024-05-02T10:00:00.5Z"}}],
    "events":[{{"id":"u1","rootId":"{}","at":"2024-05-02T10:00:00Z","action":"upload","file":"a.html"}}]}})",
                          kRoot, kRoot));
  ASSERT_TRUE(Eventually([&] { return Sent("1"); }));
  json::Value snap = Snapshot();
  std::vector<std::string> got;
  const json::Value waiting = snap["waiting"];
  for (const json::Value& e : waiting.array()) {
    if (e["subjectID"].StringOr("") == kRoot) got.push_back(fmt::format("{} {}", e["kind"].StringOr(""), e["detail"].StringOr("")));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"fileTooBig 2", "fileNotText 2", "nameClash 1"})) << Text(waiting);

  // Each change sends the whole wanted state.
  Act("sync.setPaused", R"({"paused":true})");
  std::vector<json::Value> sent = Configured();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(Text(sent.back()), fmt::format(R"({{"deviceId":"0b9c9bfa-8f7e-4d5c-9a0b-7c1d2e3f4a5b","paused":true,)"
                                           R"("sessions":{},"roots":[{{"id":"{}","path":"{}"}}]}})",
                                           Text(JSONOf(ReadText(SyncFile()))["syncSessions"]), kRoot, notes));
  Act("sync.setPaused", R"({"paused":false})");

  Report("2", R"({"seq":2,"keyRefused":true,"sessions":[]})");
  Report("3", R"({"seq":3,"keyRefused":true,"sessions":[]})");
  ASSERT_TRUE(Eventually([&] { return Sent("3"); }));
  const std::string since(JSONOf(ReadText(SyncFile()))["keyRefused"]["since"].StringOr(""));
  ASSERT_FALSE(since.empty());
  // Recorded once the notification showed (on a task of its own).
  EXPECT_TRUE(Eventually([&] {
    return Text(JSONOf(ReadText(SyncFile()))["notified"]) == fmt::format(R"(["keyStopped:{}"])", since);
  })) << ReadText(SyncFile());
  ASSERT_TRUE(Eventually([&] {
    auto c = Configured();
    return !c.empty() && c.back()["sessions"].size() == 0 && !c.back()["paused"].BoolOr(true);
  }));
}

TEST_F(SyncSetUp, CommandLineSetUpPreviewsAndConfirms) {
  // Crew's one file of 1234 bytes.
  json::Value hosted = JSONOf(ReadText(data + "/hosted.json"));
  hosted.object().Find(kAlice)->object().Find("files")->Set("7", json::Value::MakeObject().Set("big.bin", std::string(1234, 'x')));
  WriteText(data + "/hosted.json", Text(hosted));
  const std::string team = f.home + "/crew";
  auto run = [&](const std::string& input) {
    base::ProcessOptions o;
    o.argv = {f.Program(), "sync", "setup", "@crew", "crew"};
    o.env = f.Env();
    o.dir = f.home;
    return base::Run(o, input, std::chrono::seconds(30));
  };
  auto no = run("\n");
  ASSERT_TRUE(no);
  EXPECT_EQ(no->status.code, 3) << no->err;
  EXPECT_EQ(no->out, fmt::format("1 files (1.2 KB) will download into {}.\nSet up sync? [y/N] \n", team));
  EXPECT_EQ(Sessions().size(), 1u);
  auto yes = run("YES\n");
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->status.code, 0) << yes->err;
  EXPECT_EQ(yes->out, fmt::format("1 files (1.2 KB) will download into {}.\nSet up sync? [y/N] "
                                  "Sync is set up. Fernwick is syncing this folder now.\n",
                                  team));
  ASSERT_TRUE(Eventually([&] { return ReadText(team + "/big.bin").size() == 1234; }));
  RunOutput status = RunFernwick(f, {"sync", "status"});
  EXPECT_EQ(status.out, "Connected as alice (key ending aaaa)\nSyncing is on\n  alice (user, owner): syncing\n"
                        "  crew (team, editor): syncing\n  bob (user, owner): not set up\n");
}

// A corrupt sync.json at start: reports are answered not-ready and sent
// again until it reads; their events land once.
class CorruptRecord : public SyncSetUp {
 protected:
  void WriteSync() override {
    notices = RecordNotices(f);
    WriteText(SyncFile(), "{corrupt");
  }
};

TEST_F(CorruptRecord, ReportsWaitUntilTheRecordReads) {
  Report("1", fmt::format(R"({{"seq":1,"events":[{{"id":"d1","rootId":"{}","at":"2024-05-02T10:00:00Z",)"
                          R"("action":"download","file":"a.html"}}]}})",
                          kRoot));
  ASSERT_TRUE(Eventually([&] { return ReadText(data + "/reports.jsonl").find(R"("status":503)") != std::string::npos; }));
  EXPECT_NE(ReadText(data + "/reports.jsonl").find(R"({\"error\":\"not-ready\"})"), std::string::npos);
  EXPECT_FALSE(Sent("1"));
  WriteText(SyncFile(), SyncRecord(kAlice));
  ASSERT_TRUE(Eventually([&] { return Sent("1"); }));
  EXPECT_EQ(FileLines(f.config_dir + "/sync-history/" + std::string(kRoot) + ".jsonl").size(), 1u);
}

// The revoked key of a report refused while the record did not read is
// still new when the report comes again: sync stops and the person is told.
TEST_F(CorruptRecord, ARevokedKeyReportSentAgainStopsSync) {
  Report("1", fmt::format(R"({{"seq":1,"sessions":[{{"sessionId":"S","rootId":"{}","status":"idle",)"
                          R"("paused":{{"reason":"key-revoked"}}}}]}})",
                          kRoot));
  ASSERT_TRUE(Eventually([&] { return ReadText(data + "/reports.jsonl").find(R"("status":503)") != std::string::npos; }));
  WriteText(SyncFile(), SyncRecord(kAlice));
  ASSERT_TRUE(Eventually([&] { return Sent("1"); }));
  const std::string since(JSONOf(ReadText(SyncFile()))["keyRefused"]["since"].StringOr(""));
  ASSERT_FALSE(since.empty()) << ReadText(SyncFile());
  EXPECT_TRUE(Eventually([&] {
    return Text(JSONOf(ReadText(SyncFile()))["notified"]) == fmt::format(R"(["keyStopped:{}"])", since);
  })) << ReadText(SyncFile());
  EXPECT_TRUE(Eventually([&] { return ReadText(notices).find("Your sync key was refused") != std::string::npos; }))
      << ReadText(notices);
  ASSERT_TRUE(Eventually([&] {
    auto c = Configured();
    return !c.empty() && c.back()["sessions"].size() == 0;
  }));
}

// No live-room service program at all, and nothing connected.
class NoService : public SyncCoreTest {
 protected:
  NoService() { serve = false; }
  void WriteSync() override { f.extra_env.erase("FERNWICK_SERVICE_CMD"); }
};

TEST_F(NoService, CommandsRefuseInTheShellsWords) {
  RunOutput pause = RunFernwick(f, {"sync", "pause"});
  EXPECT_EQ(pause.code, 3) << pause.err;
  EXPECT_EQ(pause.out, "Your Corvanta account isn't connected. Connect it in Fernwick first.\n");
  // With bob listed but no program to sync with.
  Stop();
  WriteText(SyncFile(), SyncRecord(kAlice));
  WriteKey(kAlice);
  Start();
  RunOutput setup = RunFernwick(f, {"sync", "setup", "@bob", f.home + "/rel", "--existing"});
  EXPECT_EQ(setup.code, 3) << setup.err;
  EXPECT_EQ(setup.out, "Fernwick isn't ready to sync yet. Try again in a moment.\n");
  RunOutput nobody = RunFernwick(f, {"sync", "setup", "zed", f.home + "/rel"});
  EXPECT_EQ(nobody.code, 3);
  EXPECT_EQ(nobody.out, "No account or team is named zed. Run fernwick sync status to see yours.\n");
}

// A folder in the person's Dropbox shows Dropbox as what keeps it in step,
// in the trust check and once trusted.
TEST_F(NoService, AFolderInDropboxShowsItsService) {
  const std::string folder = f.home + "/Dropbox/plans";
  WriteText(folder + "/a.html", "<p>a</p>");
  const std::string args = fmt::format(R"({{"path":"{}"}})", folder);
  json::Value check = JSONOf(app->Call("POST", "/shell/v1/check", fmt::format(R"({{"id":"c1","type":"folder.trust","args":{}}})", args)).body);
  EXPECT_EQ(check["preview"]["sharedService"].StringOr(""), "Dropbox") << Text(check);
  json::Value trusted = Act("folder.trust", args);
  ASSERT_FALSE(trusted.Find("error")) << Text(trusted);
  const json::Value snap = JSONOf(app->Call("GET", "/shell/v1/snapshot").body);
  bool found = false;
  for (const json::Value& x : snap["folders"].array()) {
    if (x["path"].StringOr("") != folder) continue;
    found = true;
    EXPECT_EQ(x["shared"]["service"].StringOr(""), "Dropbox") << Text(x);
    EXPECT_FALSE(x["shared"]["on"].BoolOr(true)) << Text(x);
  }
  EXPECT_TRUE(found) << Text(snap["folders"]);
}

// Names from the hosted service reach the terminal without the characters
// it would act on: a name that would set the window's title prints plainly.
TEST(SyncCommand, StatusPrintsNamesWithoutTheirEscapes) {
  HostFolders f;
  std::string record = SyncRecord(Key('a'));
  record.replace(record.find(R"("username": "alice")"), 19, R"("username": "ali\u001b]0;x\u0007ce")");
  record.replace(record.find(R"("username": "bob")"), 17, R"("username": "bo\u009b31mb\u202e")");
  WriteText(f.config_dir + "/sync.json", record);
  RunOutput status = RunFernwick(f, {"sync", "status"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_EQ(status.out, "Connected as ali]0;xce (key ending aaaa)\nSyncing is on\n  alice (user, owner): syncing\n"
                        "  crew (team, editor): not set up\n  bo31mb (user, owner): not set up\n");
}

TEST(SyncCommand, InputProblemsNeverReachTheCore) {
  HostFolders f;
  const std::string usage =
      "usage: fernwick sync status | connect [username] | disconnect | pause | resume | setup <username> <folder> "
      "[--existing]\nfernwick sync connect reads the sync key from stdin.\n";
  const std::string in_command = "A sync key can't go in the command. Type it when asked, or pipe it in.\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"sync"}, 1, usage},
      {{"sync", "setup", "bob", "/tmp/x", "--foo"}, 1, usage},
      {{"sync", "pause", "now"}, 1, usage},
      {{"sync", "connect", "@"}, 1, usage},
      {{"sync", "connect", "a b"}, 1, usage},
      {{"sync", "connect", " " + Key('a') + " "}, 1, in_command},
      {{"sync", "connect", "alice", Key('a')}, 1, in_command},
  };
  for (const Case& c : cases) {
    RunOutput r = RunFernwick(f, c.args);
    EXPECT_EQ(r.code, c.code) << base::Join(c.args, " ");
    EXPECT_EQ(r.err, c.err) << base::Join(c.args, " ");
  }
  base::ProcessOptions o;
  o.argv = {f.Program(), "sync", "connect", "alice"};
  o.env = f.Env();
  for (const std::string& key : {std::string("bad\n"), "cvsk_" + std::string(64, 'A') + "\n"}) {
    auto r = base::Run(o, key, std::chrono::seconds(30));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status.code, 3);
    EXPECT_EQ(r->out, "That isn't a complete sync key. Paste the full key starting with cvsk_.\n");
  }
  RunOutput fresh = RunFernwick(f, {"sync", "status"});
  EXPECT_EQ(fresh.code, 0);
  EXPECT_EQ(fresh.out, "Not connected to corvanta.com\n");
  WriteText(f.config_dir + "/sync.json", R"({"v":1,"deviceId":"d","account":{"actorId":1,"username":"alice",
    "keySuffix":"9f3c"},"accounts":[{"accountId":5,"kind":"team","username":"team-x","role":"viewer",
    "folderId":"d4d4d4d4d4d4d4d4","sync":{"enabled":true,"reason":null}}]})");
  RunOutput listed = RunFernwick(f, {"sync", "status"});
  EXPECT_EQ(listed.out, "Connected as alice (key ending 9f3c)\nSyncing is on\n  team-x (team, viewer): not set up\n");
  WriteText(f.config_dir + "/sync.json", "{corrupt");
  EXPECT_EQ(RunFernwick(f, {"sync", "status"}).code, 5);
}

// A terminal is asked for the key and does not show it.
TEST(SyncCommand, ATerminalIsAskedWithoutEcho) {
  if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
  HostFolders f;
  base::ProcessOptions o;
  // The key comes a moment later, as a person types it after the prompt
  // (what arrives before the echo is off, the terminal shows).
  o.argv = {"/bin/sh", "-c",
            "(sleep 1; echo notakey) | /usr/bin/script -qec '" + f.Program() + " sync connect alice' /dev/null"};
  o.env = f.Env();
  auto r = base::Run(o, "", std::chrono::seconds(30));
  ASSERT_TRUE(r);
  EXPECT_NE(r->out.find("Sync key: "), std::string::npos) << r->out;
  EXPECT_EQ(r->out.find("notakey"), std::string::npos) << r->out;
  EXPECT_NE(r->out.find("That isn't a complete sync key."), std::string::npos) << r->out;
}

}  // namespace
}  // namespace fernwick::testing
