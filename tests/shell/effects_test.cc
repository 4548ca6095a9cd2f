// The effects the desktop app asks the core for: what the core can do under
// the app, the settings pane opened in the app, preferences that reach the
// settings file and the snapshot (and are put back when the file cannot be
// written), recovering a deleted document with its history, and the served
// folder's address on the clipboard.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/base/crypto.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"
#include "tests/serving/serving_fixture.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

json::Value RowWith(const json::Value& list, std::string_view key, std::string_view value) {
  if (!list.IsArray()) return json::Value();
  for (const json::Value& row : list.array()) {
    if (row[key].StringOr("") == value) return row;
  }
  return json::Value();
}

class ShellEffects : public ::testing::Test {
 protected:
  void SetUp() override { opened_ = RecordOpens(f_); }
  void TearDown() override {
    if (!app_) return;
    events_.reset();
    app_->CloseStdin();
    EXPECT_EQ(app_->Wait(), 0);
  }
  // Starts the core with the settings fields given; with stream, follows its
  // events.
  void Start(const std::string& fields = "", bool stream = true) {
    f_.WriteConfig(fmt::format("{{\"startOnLogin\":false,\"port\":{}{}{}}}", FreePort(), fields.empty() ? "" : ",",
                               fields));
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
    // Start-up is over once a page request is answered and its first
    // publication is out.
    ASSERT_EQ(Request(app_->port, "127.0.0.1:" + std::to_string(app_->port), "/").status, 200);
    for (int i = 0; i < 500 && Snapshot()["rev"].AsUint().value_or(0) == 0; ++i) usleep(20000);
    if (stream) Follow();
  }
  void Follow() {
    events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
    ASSERT_EQ(events_->status, 200);
  }
  std::string Put(const std::string& rel, const std::string& body) {
    std::string p = f_.home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << body;
    return p;
  }
  json::Value Snapshot() {
    RawAnswer a = app_->Call("GET", "/shell/v1/snapshot");
    EXPECT_EQ(a.status, 200) << a.body;
    return JSON(a.body);
  }
  RawAnswer Act(const std::string& type, const std::string& args) {
    return app_->Act(fmt::format("{{\"id\":\"e{}\",\"type\":\"{}\",\"args\":{}}}", n_++, type, args));
  }
  json::Value Refused(const RawAnswer& a) {
    EXPECT_EQ(a.status, 409) << a.body;
    return JSON(a.body)["error"];
  }
  // The next event of type (its JSON), skipping others; null when none came.
  json::Value NextEvent(std::string_view type) {
    for (;;) {
      std::string e = events_->Next();
      if (e.empty()) return json::Value();
      json::Value v = JSON(e);
      if (v["type"].StringOr("") == type) return v;
    }
  }
  static std::pair<std::string, std::string> Split(const std::string& url) {
    std::string rest = url.substr(7);
    auto slash = rest.find('/');
    return {rest.substr(0, slash), rest.substr(slash)};
  }
  // Loads the page as the browser does; its save token.
  std::string Load(const std::string& url) {
    auto [host, path] = Split(url);
    RawAnswer page = Request(app_->port, host, path, "GET", "Sec-Fetch-Dest: document\r\n");
    EXPECT_EQ(page.status, 200) << page.body;
    auto at = page.body.find(" savetoken=\"");
    if (at == std::string::npos) return "";
    at += 12;
    return page.body.substr(at, page.body.find('"', at) - at);
  }
  RawAnswer Save(const std::string& url, const std::string& token, const std::string& body) {
    auto [host, path] = Split(url);
    std::string req = "POST /_/save/" + token + " HTTP/1.1\r\nHost: " + host +
                      "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    return ParseAnswer(RawExchange(app_->port, req));
  }
  // The settings file cannot be written from now on: its name is taken by a
  // folder that is not empty.
  void BreakSettingsFile() {
    fs::rename(f_.config_dir + "/config.json", f_.root + "/config.json.kept");
    fs::create_directories(f_.config_dir + "/config.json/held");
  }

  HostFolders f_;
  std::string opened_;
  std::unique_ptr<ShellApp> app_;
  std::unique_ptr<EventStream> events_;
  int n_ = 0;
};

TEST_F(ShellEffects, UnderTheDesktopAppTheCoreOffersItsAppsAndRecovery) {
  Start();
  json::Value host = Snapshot()["host"];
  const json::Value& can = host["can"];
  EXPECT_TRUE(host["appsAvailable"].BoolOr(false)) << json::Write(host).value_or("");
  for (const char* type : {"document.recover", "app.openSettings", "update.prepared", "request.answer", "app.open",
                           "app.reveal", "app.revealFile", "app.rename", "app.uninstall", "app.locate",
                           "app.removeFolder", "app.revokeAll", "app.allowAsking", "app.setAskAI", "app.setShared",
                           "app.clearActivity", "app.new", "app.newStop", "app.revokePower", "app.unfollow",
                           "app.claimFile", "app.install", "app.stopService", "app.restartService", "prefs.set",
                           "update.check"}) {
    EXPECT_TRUE(can[type].BoolOr(false)) << type;
  }
  for (const char* type : {"fileTypes.makeDefault", "fileTypes.stopOpening",
                           "fileTypes.setHTMLOpenWith"}) {
    EXPECT_FALSE(can[type].BoolOr(true)) << type;
  }
  // The store of installed apps is empty: an app action names the app it
  // did not find.
  json::Value missing = Refused(Act("app.rename", "{\"id\":\"app1\",\"name\":\"Water\"}"));
  EXPECT_EQ(missing["code"].StringOr(""), "app-failed");
  EXPECT_EQ(missing["subjectID"].StringOr(""), "app1");
}

TEST_F(ShellEffects, TheSettingsPaneOpensInTheAppOnlyWhileItListens) {
  Start("", /*stream=*/false);
  EXPECT_EQ(Refused(Act("app.openSettings", "{\"pane\":\"sync\"}"))["code"].StringOr(""), "failed");
  Follow();
  // The stream follows the notices once its first snapshot is out.
  ASSERT_TRUE(NextEvent("snapshot").IsObject());
  RawAnswer opened = Act("app.openSettings", "{\"pane\":\"sync\"}");
  EXPECT_EQ(opened.status, 200) << opened.body;
  json::Value notice = NextEvent("openSettings");
  EXPECT_EQ(json::Write(notice).value_or(""),
            "{\"type\":\"openSettings\",\"id\":\"\",\"kind\":\"\",\"folderID\":null,\"name\":\"\",\"detail\":\"sync\"}");
}

TEST_F(ShellEffects, PreferencesReachTheSettingsFileAndTheSnapshot) {
  Start("\"profile\":{\"enabled\":false,\"id\":\"abcdefg\",\"name\":\"Ann\"}");
  EXPECT_EQ(Act("prefs.set", "{\"key\":\"appearance\",\"value\":\"dark\"}").status, 200);
  EXPECT_EQ(JSON(f_.ReadConfig())["appearance"].StringOr(""), "dark");
  EXPECT_EQ(Snapshot()["preferences"]["appearance"].StringOr(""), "dark");

  // A stored id of 7 characters is no id: a new one is made first.
  RawAnswer named = Act("prefs.set", "{\"key\":\"useName\",\"value\":true}");
  EXPECT_EQ(named.status, 200) << named.body;
  json::Value profile = JSON(f_.ReadConfig())["profile"];
  EXPECT_TRUE(profile["enabled"].BoolOr(false)) << f_.ReadConfig();
  EXPECT_EQ(profile["id"].StringOr("").size(), 22u) << f_.ReadConfig();
  EXPECT_EQ(profile["name"].StringOr(""), "Ann");
  EXPECT_TRUE(Snapshot()["preferences"]["useName"].BoolOr(false));
}

TEST_F(ShellEffects, APreferenceThatCannotBeSavedIsPutBack) {
  Start();
  BreakSettingsFile();
  for (const char* args : {"{\"key\":\"appearance\",\"value\":\"dark\"}", "{\"key\":\"openAtLogin\",\"value\":true}",
                           "{\"key\":\"aiEditing\",\"value\":false}"}) {
    EXPECT_EQ(Refused(Act("prefs.set", args))["code"].StringOr(""), "failed") << args;
  }
  json::Value prefs = Snapshot()["preferences"];
  EXPECT_EQ(prefs["appearance"].StringOr(""), "system");
  EXPECT_FALSE(prefs["openAtLogin"].BoolOr(true));
  EXPECT_TRUE(prefs["aiEditing"].BoolOr(false));
  EXPECT_TRUE(base::Contains(f_.ReadLog() + app_->Stderr(), "Could not save config after preference appearance"))
      << app_->Stderr();
  // Under the desktop app the app owns the login item: none was written.
  EXPECT_FALSE(fs::exists(f_.home + "/.config/autostart/fernwick.desktop"));
}

TEST_F(ShellEffects, ALostDocumentIsRecoveredWithItsHistory) {
  const std::string plan = Put("notes/plan.html", "<html><body>first</body></html>");
  const std::string id = "d" + base::Sha256Hex(plan).substr(0, 15);
  Start();
  ASSERT_EQ(Act("file.open", "{\"path\":\"" + plan + "\"}").status, 200);
  const std::string url(NextEvent("openURL")["detail"].StringOr(""));
  const std::string token = Load(url);
  ASSERT_FALSE(token.empty());
  auto kept = [&](const std::string& doc) {
    return RowWith(Snapshot()["documents"], "id", doc)["versionsKept"].IntOr(-1);
  };
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(Save(url, token, "<html><body>save " + std::to_string(i) + "</body></html>").status, 200);
    for (int w = 0; w < 200 && kept(id) < i + 1; ++w) usleep(50000);
  }
  ASSERT_EQ(kept(id), 4);
  ASSERT_TRUE(fs::remove(plan));

  const std::string restored = f_.home + "/restored";
  fs::create_directories(restored);
  auto recover = [&](const std::string& destination) {
    return Act("document.recover", "{\"id\":\"" + id + "\",\"destination\":\"" + destination + "\"}");
  };
  fs::create_directories(f_.root + "/outside");
  struct Case {
    std::string destination, code;
  } refused[] = {
      {restored + "/plan.htm", "bad-arguments"},
      {"restored/plan.html", "bad-arguments"},
      {restored + "/taken.html", "destination-exists"},
      {f_.root + "/outside/plan.html", "file-outside-home"},
  };
  std::ofstream(restored + "/taken.html") << "mine";
  for (const Case& c : refused) {
    json::Value error = Refused(recover(c.destination));
    EXPECT_EQ(error["code"].StringOr(""), c.code) << c.destination;
    EXPECT_EQ(error["field"].StringOr(""), "destination") << c.destination;
  }
  EXPECT_EQ(Slurp(restored + "/taken.html"), "mine");
  EXPECT_FALSE(fs::exists(restored + "/plan.htm"));
  EXPECT_FALSE(fs::exists(f_.root + "/outside/plan.html"));
  // A file back at the old place: nothing to recover.
  std::ofstream(plan) << "back";
  json::Value back = Refused(recover(restored + "/plan.html"));
  EXPECT_EQ(back["code"].StringOr(""), "not-allowed-now");
  EXPECT_EQ(back["subjectID"].StringOr(""), id);
  EXPECT_FALSE(fs::exists(restored + "/plan.html"));
  ASSERT_TRUE(fs::remove(plan));

  RawAnswer done = recover(restored + "/plan.html");
  ASSERT_EQ(done.status, 200) << done.body;
  const std::string dest = restored + "/plan.html";
  EXPECT_EQ(Slurp(dest), "<html><body>save 3</body></html>");
  struct stat st;
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // The app is told to open it where it now is.
  EXPECT_TRUE(base::HasSuffix(NextEvent("openURL")["detail"].StringOr(""), "/restored/plan.html"));
  // The recent entry moved, with the history.
  const std::string recents = Slurp(f_.config_dir + "/recents.json");
  EXPECT_TRUE(base::Contains(recents, "\"" + dest + "\"")) << recents;
  EXPECT_FALSE(base::Contains(recents, "\"" + plan + "\"")) << recents;
  json::Value docs = Snapshot()["documents"];
  json::Value moved = RowWith(docs, "place", "~/restored");
  ASSERT_TRUE(moved.IsObject()) << json::Write(docs).value_or("");
  EXPECT_EQ(moved["versionsKept"].IntOr(-1), 4);
  EXPECT_FALSE(moved["fileMissing"].BoolOr(true));
}

TEST_F(ShellEffects, AServedFoldersAddressGoesOnTheClipboard) {
  if (!base::LookPath("xclip")) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
  std::string why;
  auto display = PrivateDisplay::Start(&why);
  if (!display) GTEST_SKIP() << why;
  f_.extra_env["DISPLAY"] = display->name();
  f_.extra_env["FERNWICK_FOLDER_LOCKS"] = f_.root + "/locks";
  const std::string notes = f_.home + "/notes";
  Put("notes/a.html", "<p>a</p>");
  Start(fmt::format("\"workspaceFolders\":[{{\"id\":\"a1a1a1a1a1a1a1a1\",\"path\":\"{}\"}}],"
                    "\"servedFolders\":[{{\"id\":\"a1a1a1a1a1a1a1a1\",\"name\":\"notes\",\"path\":\"{}\","
                    "\"serving\":true}}]",
                    notes, notes));
  RawAnswer copied = Act("folder.copyAddress", "{\"id\":\"a1a1a1a1a1a1a1a1\"}");
  ASSERT_EQ(copied.status, 200) << copied.body << app_->Stderr();
  // xclip takes the selection in the background after it has read the
  // text, so the clipboard is read until it holds the address (a minute).
  const std::string want = fmt::format("http://notes.fernwick.localhost:{}/", app_->port);
  std::string held;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (held != want && std::chrono::steady_clock::now() < give_up) {
    auto out = base::Run({"env", "DISPLAY=" + display->name(), "xclip", "-selection", "clipboard", "-o"}, "",
                         std::chrono::seconds(10));
    ASSERT_TRUE(out);
    held = out->out;
    if (held != want) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(held, want);
}

}  // namespace
}  // namespace fernwick::testing
