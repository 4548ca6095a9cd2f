// Moving a folder in from Corvanta Local in the running program: offered in
// the snapshot, moved by "move.start" (receipt written, marker set aside,
// served here), and its old port held, after a restart too: a navigation
// goes on to the same page here, anything else gets the nothing-open page.
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/sync/sync_core.h"

namespace fernwick::testing {
namespace {

// curl's head lines and body for a request to 127.0.0.1:port.
std::string Curl(int port, const std::string& path, const std::string& headers) {
  const std::string cmd = fmt::format("curl -s -i {} 'http://127.0.0.1:{}{}'", headers, port, path);
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

class MoveFromLocal : public SyncCoreTest {
 protected:
  void WriteSync() override {
    local = f.root + "/local";
    plans = f.home + "/plans";
    old_port = FreePort();
    f.extra_env["FERNWICK_LOCAL_USERDATA"] = local;
    WriteText(plans + "/notes/index.html", "<p>plans</p>");
    WriteText(plans + "/.corvanta/sync-root.json", R"({"rootId":"r1"})");
    WriteText(local + "/settings.json", fmt::format(R"({{"settingsVersion": 2,
      "roots": [{{"id": "r1", "path": "{}", "port": {}}}]}})", plans, old_port));
  }
  std::string local, plans;
  int old_port = 0;
};

TEST_F(MoveFromLocal, AServedFolderMovesAndItsOldPortRedirects) {
  json::Value snap = JSONOf(app->Call("GET", "/shell/v1/snapshot").body);
  ASSERT_TRUE(snap["move"].IsObject()) << Text(snap["move"]);
  EXPECT_EQ(snap["move"]["state"].StringOr(""), "offered");
  EXPECT_EQ(snap["move"]["folders"][0]["id"].StringOr(""), "r1");
  EXPECT_EQ(snap["move"]["folders"][0]["address"].StringOr(""), fmt::format("http://plans.fernwick.localhost:{}", port));
  EXPECT_FALSE(snap["move"]["needsKey"].BoolOr(true));

  int status = 0;
  json::Value got = Act("move.start", R"({"folderIDs":["r1"]})", &status);
  EXPECT_EQ(status, 200) << Text(got);
  const std::string receipt = ReadText(f.config_dir + "/local-import.json");
  EXPECT_NE(receipt.find("\"state\": \"done\""), std::string::npos) << receipt;
  EXPECT_NE(receipt.find(fmt::format("\"localPort\": {}", old_port)), std::string::npos) << receipt;
  EXPECT_TRUE(std::filesystem::exists(plans + "/.corvanta/sync-root.json.from-corvanta-local"));

  const std::string nav = "-H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-Dest: document'";
  for (int run = 0; run < 2; run++) {
    const std::string to = Curl(old_port, "/notes/index.html?x=1", nav);
    EXPECT_NE(to.find("302"), std::string::npos) << to;
    EXPECT_NE(to.find(fmt::format("Location: http://plans.fernwick.localhost:{}/notes/index.html?x=1", port)),
              std::string::npos)
        << to;
    EXPECT_NE(to.find("Referrer-Policy: strict-origin"), std::string::npos) << to;
    EXPECT_NE(to.find("no-store"), std::string::npos) << to;
    for (const auto& [path, headers] : {std::pair<std::string, std::string>{"/app.js", nav}, {"/_/save", nav},
                                        {"/notes/index.html", "-H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: cors'"}}) {
      const std::string page = Curl(old_port, path, headers);
      EXPECT_NE(page.find("404"), std::string::npos) << path << page;
      EXPECT_NE(page.find("Nothing is open at this address"), std::string::npos) << path << page;
    }
    if (run == 0) {
      Stop();
      Start();
    }
  }
  snap = JSONOf(app->Call("GET", "/shell/v1/snapshot").body);
  EXPECT_TRUE(snap["move"].IsNull()) << Text(snap["move"]);
}

// A synced folder of the older app whose files hold what must not come
// along: its bookkeeping has a link to a file outside, its settings an
// allow for a document outside the folder, named through it. The folder
// moves with its session; neither reaches Fernwick's settings or the copy,
// and the log counts what was left out.
class MoveSyncedFromLocal : public SyncCoreTest {
 protected:
  void WriteSync() override {
    local = f.root + "/local";
    plans = f.home + "/plans";
    f.extra_env["FERNWICK_LOCAL_USERDATA"] = local;
    WriteText(plans + "/index.html", "<p>plans</p>");
    WriteText(plans + "/.corvanta/sync-root.json", R"({"rootId":"r1"})");
    WriteText(f.home + "/secret/x.html", "<p>secret</p>");
    const std::string meta = local + "/sync-meta/v2/s1";
    WriteText(meta + "/identity.json", R"({"rootId":"r1"})");
    WriteText(meta + "/blobs/a", "blob a");
    WriteText(f.root + "/outside", "not the app's");
    std::filesystem::create_symlink(f.root + "/outside", meta + "/blobs/out");
    WriteText(local + "/settings.json", fmt::format(R"({{"settingsVersion": 2,
      "roots": [{{"id": "r1", "path": "{0}", "port": {1}}}],
      "syncSessions": [{{"id": "s1", "rootId": "r1", "accountId": 42, "kind": "user"}}],
      "helperPrograms": [{{"id": "p1", "name": "tool", "path": "/usr/bin/tool"}}],
      "helperDecisions": [
        {{"document": "{0}/../secret/x.html", "name": "tool", "program": "/usr/bin/tool", "allowed": true}},
        {{"document": "{0}/index.html", "name": "tool", "program": "/usr/bin/tool", "allowed": true}}]}})",
                                                    plans, FreePort()));
    WriteText(SyncFile(), fmt::format(R"({{"v": 1, "deviceId": "0b9c9bfa-8f7e-4d5c-9a0b-7c1d2e3f4a5b",
  "account": {{"actorId": 42, "username": "alice", "fullName": "Alice Archer", "keySuffix": "aaaa",
               "keyStore": "file", "connectedAt": "2024-05-01T10:00:00Z"}},
  "paused": false, "keyRefused": null,
  "accounts": [{{"accountId": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                 "folderId": "{}", "sync": {{"enabled": true, "reason": null}}, "webUrl": null}}],
  "syncSessions": [], "notified": []}})",
                                      kMoved));
    WriteKey(kAlice);
  }
  static constexpr std::string_view kMoved = "d4d4d4d4d4d4d4d4";
  std::string local, plans;
};

TEST_F(MoveSyncedFromLocal, OnlyWhatLiesInsideComesAlong) {
  int status = 0;
  json::Value got = Act("move.start", R"({"folderIDs":["r1"]})", &status);
  ASSERT_EQ(status, 200) << Text(got) << app->Stderr();
  const std::string receipt = ReadText(f.config_dir + "/local-import.json");
  EXPECT_NE(receipt.find("\"state\": \"done\""), std::string::npos) << receipt << app->Stderr();
  const std::string copy = f.config_dir + "/service/sync-meta/v2/s1";
  EXPECT_EQ(ReadText(copy + "/blobs/a"), "blob a");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy + "/blobs/out")));
  EXPECT_NE(ReadText(copy + "/identity.json").find(kMoved), std::string::npos);
  const json::Value settings = JSONOf(f.ReadConfig());
  std::vector<std::string> documents;
  for (const json::Value& d : settings["helperDecisions"].array()) documents.emplace_back(d["document"].StringOr(""));
  EXPECT_EQ(documents, std::vector<std::string>{plans + "/index.html"}) << f.ReadConfig();
  EXPECT_EQ(Count("Left 1 links out of the bookkeeping of session s1"), 1u) << app->Stderr();
  EXPECT_EQ(Count("Left out 1 document permissions from Corvanta Local"), 1u) << app->Stderr();
  EXPECT_EQ(Count("Carried 1 programs and 1 document permissions from Corvanta Local"), 1u) << app->Stderr();
}

}  // namespace
}  // namespace fernwick::testing
