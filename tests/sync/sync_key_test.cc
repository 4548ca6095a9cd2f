// Connecting and disconnecting a sync key through the desktop app's actions,
// with the fake live-room service looking keys up in its hosted table.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <unistd.h>

#include "lib/base/dirs.h"
#include "lib/base/process.h"
#include "tests/sync/sync_core.h"

namespace fernwick::testing {
namespace {

// Two sessions kept from an earlier connect: s-on syncs alice's own account,
// s-off (switched off by hand) the team's.
constexpr std::string_view kSessions = R"({
  "v": 1, "deviceId": "0b9c9bfa-8f7e-4d5c-9a0b-7c1d2e3f4a5b", "account": null, "paused": false, "keyRefused": null,
  "accounts": [{"accountId": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                "folderId": "a1a1a1a1a1a1a1a1", "sync": {"enabled": true, "reason": null}, "webUrl": null}],
  "syncSessions": [
    {"id": "s-on", "rootId": "a1a1a1a1a1a1a1a1", "accountId": 42, "kind": "user",
     "cached": {"username": "alice", "displayName": "Alice", "role": "owner"}, "paused": null,
     "legacyMetaDir": null, "enabled": true},
    {"id": "s-off", "rootId": "b2b2b2b2b2b2b2b2", "accountId": 7, "kind": "team",
     "cached": {"username": "crew", "displayName": "The Crew", "role": "editor"}, "paused": null,
     "legacyMetaDir": null, "enabled": false}],
  "notified": []
}
)";

class SyncKey : public SyncCoreTest {
 protected:
  void WriteSync() override { WriteText(SyncFile(), kSessions); }
  int Status(const std::string& type, const std::string& args) {
    int status = 0;
    Act(type, args, &status);
    return status;
  }
  json::Value Record() {
    auto v = json::Read(ReadText(SyncFile()));
    return v ? *v : json::Value();
  }
};

TEST_F(SyncKey, ConnectRefusalsPutTheServiceBackOnItsKeyAndLeaveTheRecord) {
  struct Case {
    std::string name, key, username, code, field, text;
  } refusals[] = {
      {"refused", kRefused, "", "sync-key-refused", "key",
       "Corvanta didn't accept that sync key. Get a new one on corvanta.com."},
      {"old server", kOld, "", "sync-server-update", "",
       "Corvanta needs an update before Fernwick can sync with it. Try again later."},
      {"offline", kOffline, "", "sync-offline", "",
       "Fernwick couldn't reach corvanta.com. Check your connection and try again."},
      {"someone else", kAlice, "bob", "sync-wrong-account", "username",
       "That sync key is for another account. Check the username or paste another key."},
  };
  auto check = [&](const Case& c, const std::string& back) {
    const std::string before = ReadText(SyncFile());
    const size_t lines = SyncLines().size();
    int status = 0;
    json::Value got = Act("sync.connect", fmt::format(R"({{"key":"{}","username":"{}"}})", c.key, c.username), &status);
    EXPECT_EQ(status, 409) << c.name;
    EXPECT_EQ(got["error"]["code"].StringOr(""), c.code) << c.name;
    EXPECT_EQ(got["error"]["field"].StringOr(""), c.field) << c.name;
    EXPECT_EQ(got["error"]["text"].StringOr(""), c.text) << c.name;
    // The key went to the service, then what it held before came back.
    std::vector<json::Value> sent = SyncLines();
    ASSERT_EQ(sent.size(), lines + 2) << c.name;
    EXPECT_EQ(sent[lines]["key"].StringOr(""), c.key) << c.name;
    if (back.empty()) {
      EXPECT_TRUE(sent[lines + 1]["key"].IsNull()) << c.name;
    } else {
      EXPECT_EQ(sent[lines + 1]["key"].StringOr(""), back) << c.name;
    }
    EXPECT_EQ(ReadText(SyncFile()), before) << c.name;
  };
  for (const Case& c : refusals) check(c, "");
  EXPECT_FALSE(base::Exists(f.config_dir + "/secrets/sync-key"));

  // A key of the wrong shape reaches nobody.
  for (std::string bad : {kAlice + "\n", kAlice + " ", "cvsk_" + std::string(64, 'A')}) {
    json::Value got = Act("sync.connect", Text(json::Value::MakeObject().Set("key", bad).Set("username", "")));
    EXPECT_EQ(got["error"]["code"].StringOr(""), "sync-key-shape");
    EXPECT_EQ(got["error"]["text"].StringOr(""),
              "That isn't a complete sync key. Paste the full key starting with cvsk_.");
  }
  EXPECT_EQ(SyncLines().size(), 8u);

  int status = 0;
  json::Value ok = Act("sync.connect", fmt::format(R"({{"key":"{}","username":" @ALICE"}})", kAlice), &status);
  ASSERT_EQ(status, 200) << json::Write(ok).value_or("");
  EXPECT_EQ(Text(SyncLines().back()), fmt::format(R"({{"v":1,"serverUrl":"https://corvanta.com","key":"{}"}})", kAlice));
  struct stat st {};
  ASSERT_EQ(::stat(SyncFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadText(SyncFile());
  EXPECT_TRUE(text.starts_with("{\n  \"v\": 1,\n")) << text;
  json::Value r = Record();
  const json::Value& account = r["account"];
  EXPECT_EQ(account["actorId"].IntOr(0), 42);
  EXPECT_EQ(account["username"].StringOr(""), "alice");
  EXPECT_EQ(account["fullName"].StringOr(""), "Alice Archer");
  EXPECT_EQ(account["keySuffix"].StringOr(""), "aaaa");
  EXPECT_EQ(account["keyStore"].StringOr(""), "file");
  EXPECT_TRUE(RE2::FullMatch(std::string(account["connectedAt"].StringOr("")), R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"));
  ASSERT_EQ(r["accounts"].size(), 2u);
  // Alice's own account keeps its folder id; the team gets a fresh one.
  EXPECT_EQ(r["accounts"][0]["folderId"].StringOr(""), "a1a1a1a1a1a1a1a1");
  EXPECT_TRUE(RE2::FullMatch(std::string(r["accounts"][1]["folderId"].StringOr("")), "[0-9a-f]{16}"));
  EXPECT_NE(r["accounts"][1]["folderId"].StringOr(""), "a1a1a1a1a1a1a1a1");
  EXPECT_EQ(r["accounts"][1]["webUrl"].StringOr(""), "https://corvanta.com/crew");
  EXPECT_EQ(ReadText(f.config_dir + "/secrets/sync-key"), kAlice);
  json::Value snap = JSONOf(app->Call("GET", "/shell/v1/snapshot").body);
  EXPECT_TRUE(snap["sync"]["connected"].BoolOr(false));
  EXPECT_EQ(snap["sync"]["keySuffix"].StringOr(""), "aaaa");

  // The service is told what to sync: this device, its sessions and the served folder.
  json::Value wanted;
  for (const std::string& line : FileLines(data + "/requests.jsonl")) {
    json::Value req = JSONOf(line);
    if (req["path"].StringOr("") == "/sync/v1/configure") wanted = req["body"];
  }
  EXPECT_EQ(wanted["deviceId"].StringOr(""), "0b9c9bfa-8f7e-4d5c-9a0b-7c1d2e3f4a5b");
  EXPECT_EQ(wanted["sessions"].size(), 2u);
  EXPECT_EQ(Text(wanted["roots"]), fmt::format(R"([{{"id":"{}","path":"{}"}}])", kRoot, notes));

  // Refused now: the service is given alice's key back.
  check(refusals[0], kAlice);
  EXPECT_EQ(ReadText(f.config_dir + "/secrets/sync-key"), kAlice);
}

TEST_F(SyncKey, DisconnectRemembersTheSessionsThatWereOn) {
  ASSERT_EQ(Status("sync.connect", fmt::format(R"({{"key":"{}"}})", kAlice)), 200);
  int status = 0;
  Act("sync.disconnect", "{}", &status);
  ASSERT_EQ(status, 200);
  EXPECT_TRUE(SyncLines().back()["key"].IsNull());
  EXPECT_FALSE(base::Exists(f.config_dir + "/secrets/sync-key"));
  json::Value r = Record();
  EXPECT_TRUE(r["account"].IsNull());
  EXPECT_FALSE(r["syncSessions"][0]["enabled"].BoolOr(true));
  EXPECT_EQ(r["syncSessions"][0]["offAtDisconnect"].IntOr(0), 42);
  EXPECT_EQ(r["syncSessions"][1].Find("offAtDisconnect"), nullptr);
  EXPECT_EQ(r["accounts"].size(), 2u);

  // Another person leaves them off.
  ASSERT_EQ(Status("sync.connect", fmt::format(R"({{"key":"{}"}})", kCarol)), 200);
  r = Record();
  EXPECT_FALSE(r["syncSessions"][0]["enabled"].BoolOr(true));
  EXPECT_EQ(r["syncSessions"][0]["offAtDisconnect"].IntOr(0), 42);
  ASSERT_EQ(Status("sync.disconnect", "{}"), 200);
  // Alice again: the session she had on comes back on; the one she had off stays off.
  ASSERT_EQ(Status("sync.connect", fmt::format(R"({{"key":"{}"}})", kAlice)), 200);
  r = Record();
  EXPECT_TRUE(r["syncSessions"][0]["enabled"].BoolOr(false));
  EXPECT_EQ(r["syncSessions"][0].Find("offAtDisconnect"), nullptr);
  EXPECT_FALSE(r["syncSessions"][1]["enabled"].BoolOr(true));
}

TEST_F(SyncKey, AServiceThatKeepsTheKeyItWasToDropIsEnded) {
  ASSERT_EQ(Status("sync.connect", fmt::format(R"({{"key":"{}"}})", kAlice)), 200);
  WriteText(data + "/script.json", R"({"clear": ""})");
  // The clear line goes unanswered for its 20 seconds, longer than a call
  // here waits: the answer is fetched again afterwards.
  Act("sync.disconnect", "{}");
  auto logged = [&] { return Count("The live-room service did not drop the sync key, so it restarts:") == 1; };
  for (int i = 0; i < 3 && !logged(); i++) Eventually(logged);
  ASSERT_TRUE(logged());
  EXPECT_TRUE(Eventually([&] { return app->Call("GET", "/shell/v1/actions/t1").status == 200; }));
  // The next start (the served folder keeps it wanted) is handed no key.
  ASSERT_TRUE(Eventually([&] { return Count("service: service fake: attached") >= 2; }));
  EXPECT_EQ(ReadText(data + "/starts.txt"), "2") << app->Stderr();
  EXPECT_TRUE(SyncLines().back()["key"].IsNull());
  EXPECT_TRUE(Record()["account"].IsNull());
  EXPECT_FALSE(base::Exists(f.config_dir + "/secrets/sync-key"));
}

// With nothing served the service does not run; a connect starts it, the
// account keeps it running, and a disconnect lets it go.
class SyncKeyUnserved : public SyncCoreTest {
 protected:
  void SetUp() override {
    serve = false;
    SyncCoreTest::SetUp();
  }
};

TEST_F(SyncKeyUnserved, TheServiceRunsWhileAnAccountIsHeld) {
  EXPECT_FALSE(base::Exists(data + "/starts.txt"));
  int status = 0;
  json::Value got = Act("sync.connect", fmt::format(R"({{"key":"{}"}})", kAlice), &status);
  ASSERT_EQ(status, 200) << Text(got);
  EXPECT_EQ(Text(SyncLines().back()), fmt::format(R"({{"v":1,"serverUrl":"https://corvanta.com","key":"{}"}})", kAlice));
  EXPECT_EQ(JSONOf(app->Call("GET", "/shell/v1/snapshot").body)["host"]["service"].StringOr(""), "running");
  // A restart with the account held starts it and hands the key over.
  Stop();
  Start();
  ASSERT_TRUE(Eventually([&] { return Count("service: service fake: attached") == 1; }));
  ASSERT_TRUE(Eventually([&] { return SyncLines().size() == 2; }));
  EXPECT_EQ(SyncLines().back()["key"].StringOr(""), kAlice);
  Act("sync.disconnect", "{}", &status);
  ASSERT_EQ(status, 200);
  EXPECT_TRUE(SyncLines().back()["key"].IsNull());
  EXPECT_TRUE(Eventually([&] {
    return JSONOf(app->Call("GET", "/shell/v1/snapshot").body)["host"]["service"].StringOr("") == "off";
  }));
}

// The Secret Service keeps the key: the outer test starts a private D-Bus
// session with gnome-keyring and runs the inner one in it.
TEST(KeyringSync, UnderPrivateSession) {
  if (std::getenv("FW_KEYRING_INNER")) GTEST_SKIP() << "outer test only";
  if (!std::filesystem::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (!base::LookPath(tool)) GTEST_SKIP() << tool << " is not installed, so no Secret Service can run here";
  }
  HostFolders session;  // a home of the keyring's own
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  base::ProcessOptions o;
  o.argv = {"dbus-run-session", "--", "bash", "-c",
            std::string("echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec '") +
                self + "' --gtest_filter=SyncKeyInKeyring.*"};
  o.env = {{"HOME", session.home}, {"XDG_DATA_HOME", session.home + "/data"}, {"XDG_RUNTIME_DIR", session.home},
           {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}, {"FW_KEYRING_INNER", "1"}};
  auto r = base::Run(o, "", std::chrono::seconds(120));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->status.ok()) << r->out << r->err;
  EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
}

class SyncKeyInKeyring : public SyncCoreTest {
 protected:
  void SetUp() override {
    if (!std::getenv("FW_KEYRING_INNER")) GTEST_SKIP() << "runs inside the private session of KeyringSync";
    file_store = false;
    f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = base::Getenv("DBUS_SESSION_BUS_ADDRESS");
    SyncCoreTest::SetUp();
  }
};

TEST_F(SyncKeyInKeyring, ConnectKeepsTheKeyInTheSystemStore) {
  int status = 0;
  json::Value got = Act("sync.connect", fmt::format(R"({{"key":"{}"}})", kAlice), &status);
  ASSERT_EQ(status, 200) << Text(got) << app->Stderr();
  json::Value r = JSONOf(ReadText(SyncFile()));
  EXPECT_EQ(r["account"]["keyStore"].StringOr(""), "system");
  EXPECT_FALSE(base::Exists(f.config_dir + "/secrets/sync-key"));
  // The next start reads it back and hands it over.
  Stop();
  Start();
  ASSERT_FALSE(SyncLines().empty());
  EXPECT_EQ(SyncLines().back()["key"].StringOr(""), kAlice);
  Act("sync.disconnect", "{}", &status);
  ASSERT_EQ(status, 200);
  Stop();
  Start();
  EXPECT_TRUE(SyncLines().back()["key"].IsNull());
}

}  // namespace
}  // namespace fernwick::testing
