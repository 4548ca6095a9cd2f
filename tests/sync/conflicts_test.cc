// Held conflicts of a synced folder: the service's conflicts.json read into
// Needs you, one notice per conflict, the dashboard's list with links to both
// sides, the answers handed back to the service and the folder's history.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/sync/sync_core.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kConflictID = "S:k1:1714558830123";
constexpr std::string_view kTitle = "My Notes/a b.html changed in both places";

// alice connected with session S syncing the served folder "notes".
std::string ConnectedRecord(const std::string& key) {
  return fmt::format(R"({{
  "v": 1, "deviceId": "0b9c9bfa-8f7e-4d5c-9a0b-7c1d2e3f4a5b",
  "account": {{"actorId": 42, "username": "alice", "fullName": "Alice Archer", "keySuffix": "{}",
               "keyStore": "file", "connectedAt": "2024-05-01T10:00:00Z"}},
  "paused": false, "keyRefused": null,
  "accounts": [{{"accountId": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                 "folderId": "{}", "sync": {{"enabled": true, "reason": null}}, "webUrl": null}}],
  "syncSessions": [{{"id": "S", "rootId": "{}", "accountId": 42, "kind": "user",
                     "cached": {{"username": "alice", "displayName": "Alice", "role": "owner"}}, "paused": null,
                     "legacyMetaDir": null, "enabled": true}}],
  "notified": []
}}
)",
                     key.substr(key.size() - 4), kRoot, kRoot);
}

std::string Held(std::string_view key, std::string_view path, std::string_view at) {
  return fmt::format(R"({{"{}":{{"kind":"both-edited","path":"{}","detectedAt":{},"remoteCopy":".corvanta/conflicts/{}"}}}})",
                     key, path, at, path);
}

class HeldConflicts : public SyncCoreTest {
 protected:
  void WriteSync() override {
    notices = RecordNotices(f);
    WriteText(SyncFile(), ConnectedRecord(kAlice));
    WriteKey(kAlice);
    WriteText(ConflictsFile(), Held("k1", "My Notes/a b.html", "1714558830123"));
    WriteText(notes + "/My Notes/a b.html", "<p>mine</p>");
    WriteText(notes + "/.corvanta/conflicts/My Notes/a b.html", "<p>theirs</p>");
    std::string history;
    for (int i = 0; i < 60; i++) {
      history += fmt::format(R"({{"id":"e{}","at":"2024-05-01T10:00:00Z","kind":"downloaded","path":"x{}.html","detail":"download"}})", i, i);
      history += "\n";
    }
    WriteText(f.config_dir + "/sync-history/" + std::string(kRoot) + ".jsonl", history);
  }
  std::string ConflictsFile() const { return f.config_dir + "/service/sync-meta/v2/S/conflicts.json"; }
  size_t Shown(std::string_view title) {
    size_t n = 0;
    for (const std::string& l : FileLines(notices)) n += l == title;
    return n;
  }
  void Admit() {
    dash = std::make_unique<DashboardClient>(port);
    ASSERT_TRUE(dash->Admit());
  }
  std::string notices;
  std::unique_ptr<DashboardClient> dash;
};

TEST_F(HeldConflicts, ListNoticeAndAnswer) {
  Admit();
  ASSERT_TRUE(Eventually([&] { return Shown(kTitle) == 1; })) << ReadText(notices);
  EXPECT_EQ(Shown("Sync held this file. Open Needs you in Fernwick to choose."), 1u);

  json::Value list = JSONOf(dash->Api("GET", "/api/app/conflicts").body)["conflicts"];
  ASSERT_EQ(list.size(), 1u) << Text(list);
  const json::Value& c = list[0];
  const std::string base = fmt::format("http://{}", H);
  EXPECT_EQ(c["id"].StringOr(""), kConflictID);
  EXPECT_EQ(c["folderID"].StringOr(""), kRoot);
  EXPECT_EQ(c["folderName"].StringOr(""), "notes");
  EXPECT_EQ(c["path"].StringOr(""), "My Notes/a b.html");
  EXPECT_EQ(c["kind"].StringOr(""), "both-edited");
  EXPECT_EQ(c["detectedAt"].StringOr(""), "2024-05-01T10:20:30.123Z");
  EXPECT_EQ(Text(c["keep"]), R"(["mine","theirs","both"])");
  EXPECT_EQ(c["mineURL"].StringOr(""), base + "/My%20Notes/a%20b.html");
  EXPECT_EQ(c["theirsURL"].StringOr(""), base + "/_/sync/theirs/My%20Notes/a%20b.html");
  RawAnswer theirs = Request(port, H, "/_/sync/theirs/My%20Notes/a%20b.html");
  EXPECT_EQ(theirs.status, 200);
  EXPECT_EQ(theirs.body, "<p>theirs</p>");
  EXPECT_NE(theirs.header["content-security-policy"].find("sandbox"), std::string::npos);
  EXPECT_EQ(theirs.header["x-content-type-options"], "nosniff");
  // Needs you holds it too.
  json::Value snap = JSONOf(dash->Api("GET", "/api/app/snapshot").body);
  EXPECT_NE(Text(snap["waiting"]).find(std::string(kTitle)), std::string::npos) << Text(snap["waiting"]);

  // Shown once for good: a restart offers it again and nothing shows.
  Stop();
  Start();
  Admit();
  EXPECT_EQ(Shown(kTitle), 1u);
  EXPECT_NE(ReadText(SyncFile()).find(std::string(kConflictID)), std::string::npos);

  // A stale answer: refused, and the list read again; then kept as mine.
  WriteText(data + "/script.json", fmt::format(R"({{"routes": {{"/sync/v1/resolve": [
    {{"once": true, "body": {{"ok": false, "error": "stale-etag"}}}},
    {{"once": true, "body": {{"ok": true}}, "remove": ["{}"]}}]}}}})",
                                               ConflictsFile()));
  const std::string resolve = fmt::format(R"({{"id":"{}","keep":"mine"}})", kConflictID);
  int status = 0;
  json::Value stale = Act("conflict.resolve", resolve, &status);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(stale["error"]["code"].StringOr(""), "conflict-changed");
  EXPECT_EQ(stale["error"]["text"].StringOr(""), "That file changed since you looked. Review it again, then choose.");
  Act("conflict.resolve", resolve, &status);
  EXPECT_EQ(status, 200);
  std::vector<std::string> asked;
  for (const std::string& line : FileLines(data + "/requests.jsonl")) {
    json::Value r = JSONOf(line);
    if (r["path"].StringOr("") == "/sync/v1/resolve") asked.push_back(Text(r["body"]));
  }
  EXPECT_EQ(asked, (std::vector<std::string>(2, R"({"sessionId":"S","path":"My Notes/a b.html","keep":"mine"})")));
  EXPECT_EQ(JSONOf(dash->Api("GET", "/api/app/conflicts").body)["conflicts"].size(), 0u);
  std::vector<std::string> lines = FileLines(f.config_dir + "/sync-history/" + std::string(kRoot) + ".jsonl");
  ASSERT_EQ(lines.size(), 61u);
  json::Value settled = JSONOf(lines.back());
  EXPECT_EQ(settled["kind"].StringOr(""), "settled");
  EXPECT_EQ(settled["detail"].StringOr(""), "mine");
  EXPECT_EQ(settled["path"].StringOr(""), "My Notes/a b.html");

  // The history, 50 a page, newest first.
  const std::string route = "/api/app/folders/" + std::string(kRoot) + "/history";
  json::Value page = JSONOf(dash->Api("GET", route).body);
  ASSERT_EQ(page["entries"].size(), 50u) << Text(page).substr(0, 300);
  EXPECT_EQ(page["entries"][0]["kind"].StringOr(""), "settled");
  EXPECT_EQ(page["entries"][1]["id"].StringOr(""), "e59");
  EXPECT_EQ(page["next"].StringOr(""), "e11");
  json::Value older = JSONOf(dash->Api("GET", route + "?before=e11").body);
  ASSERT_EQ(older["entries"].size(), 11u);
  EXPECT_EQ(older["entries"][10]["id"].StringOr(""), "e0");
  EXPECT_TRUE(older["next"].IsNull());
}

// A report that would move the session's bookkeeping out of the service's
// sync-meta folder is refused and logged: the list lying there never shows,
// and the session keeps reading its own.
TEST_F(HeldConflicts, AReportNamingBookkeepingOutsideIsRefused) {
  Admit();
  ASSERT_TRUE(Eventually([&] { return Shown(kTitle) == 1; })) << ReadText(notices);
  const std::string outside = f.root + "/outside";
  WriteText(outside + "/conflicts.json", Held("leak", "secret.html", "1714558830999"));
  const std::string refused = "A sync report's row for session S did not read";
  int seq = 0;
  for (const std::string& dir : {outside, std::string("v2/../../../outside")}) {
    SCOPED_TRACE(dir);
    seq++;
    const std::string name = fmt::format("report-{}.json", seq);
    WriteText(data + "/" + name,
              fmt::format(R"({{"seq":{},"sessions":[{{"sessionId":"S","rootId":"{}","conflicts":{},)"
                          R"("record":{{"id":"S","legacyMetaDir":"{}"}}}}]}})",
                          seq, kRoot, seq + 1, dir));
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(data + "/" + name + ".sent"); }));
    // (sent is not yet taken in: the core logs the refusal once it read the report)
    EXPECT_TRUE(Eventually([&] { return Count(refused) == static_cast<size_t>(seq); })) << app->Stderr();
    EXPECT_TRUE(JSONOf(ReadText(SyncFile()))["syncSessions"][0]["legacyMetaDir"].IsNull()) << ReadText(SyncFile());
    json::Value list = JSONOf(dash->Api("GET", "/api/app/conflicts").body)["conflicts"];
    ASSERT_EQ(list.size(), 1u) << Text(list);
    EXPECT_EQ(list[0]["id"].StringOr(""), kConflictID);
  }
  EXPECT_EQ(Shown("secret.html changed in both places"), 0u) << ReadText(notices);
}

// A new conflict reaches the desktop app's event stream as one notice, and
// no system notification shows; the history route of a folder without a
// session is 404 even with a history file.
class HeldConflictsInApp : public SyncCoreTest {
 protected:
  void WriteSync() override {
    notices = RecordNotices(f);
    WriteText(SyncFile(), ConnectedRecord(kAlice));
    WriteKey(kAlice);
    WriteText(f.config_dir + "/sync-history/c3c3c3c3c3c3c3c3.jsonl", R"({"id":"x","kind":"uploaded"})" "\n");
    const std::string file = data + "/sync-meta/v2/S/conflicts.json";
    WriteText(file, Held("k1", "a.html", "1714558830123"));
    // The service answers that k1 is settled already and holds k2 now.
    const std::string both = R"({"k1":{"kind":"both-edited","path":"a.html","detectedAt":1714558830123},)"
                             R"("k2":{"kind":"both-edited","path":"b.html","detectedAt":1714558831000}})";
    WriteText(data + "/script.json", fmt::format(R"({{"routes": {{"/sync/v1/resolve": [
      {{"body": {{"ok": false, "error": "no-conflict"}}, "write": {{"{}": {}}}}}]}}}})",
                                                 file, both));
  }
  std::string notices;
};

TEST_F(HeldConflictsInApp, ANewConflictIsOneStreamNotice) {
  // Nobody followed the events at the start: k1 showed as a notification.
  ASSERT_TRUE(Eventually([&] { return !FileLines(notices).empty(); }));
  EventStream events(app->shell_port, "/shell/v1/events");
  ASSERT_EQ(events.status, 200);
  // The held conflicts show before the live-room service runs; resolving
  // asks the service.
  ASSERT_TRUE(Eventually([&] {
    return JSONOf(app->Call("GET", "/shell/v1/snapshot").body)["host"]["service"].StringOr("") == "running";
  }));
  RawAnswer answered = app->Act(R"({"id":"a1","type":"conflict.resolve","args":{"id":"S:k1:1714558830123","keep":"mine"}})");
  EXPECT_EQ(answered.status, 409);
  EXPECT_NE(answered.body.find("conflict-gone"), std::string::npos) << answered.body;
  std::vector<std::string> got;
  for (int i = 0; i < 50; i++) {
    std::string line = events.Next(std::chrono::seconds(10));
    if (line.empty()) break;
    if (line.find("\"type\":\"notice\"") != std::string::npos) {
      got.push_back(line);
      break;
    }
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], fmt::format(R"({{"type":"notice","id":"S:k2:1714558831000","kind":"conflict","folderID":"{}","name":"b.html","detail":"both-edited"}})",
                                kRoot));
  EXPECT_EQ(FileLines(notices), (std::vector<std::string>{"--app-name=Fernwick", "--", "a.html changed in both places",
                                                          "Sync held this file. Open Needs you in Fernwick to choose."}));
  EXPECT_EQ(app->Call("GET", "/shell/v1/folders/c3c3c3c3c3c3c3c3/history").status, 404);
  RawAnswer history = app->Call("GET", "/shell/v1/folders/" + std::string(kRoot) + "/history");
  EXPECT_EQ(history.status, 200);
  EXPECT_EQ(history.body, "{\"entries\":[],\"next\":null}\n");
}

}  // namespace
}  // namespace fernwick::testing
