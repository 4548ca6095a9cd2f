// A core under the desktop app (tests/shell's ShellApp) serving $H/notes
// with the fake live-room service attached and its sync key kept in files
// (FERNWICK_SECRET_STORE=file). The fake's hosted.json knows alice's key
// (actor 42, her account and the team crew), carol's (actor 99), one refused
// (401), one for an old server (426) and one that cannot reach the service
// ("offline").
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/host/dashboard_client.h"
#include "tests/host/host_process.h"
#include "tests/host/service_core.h"
#include "tests/host/text_files.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {

inline std::string Key(char c) { return "cvsk_" + std::string(64, c); }

inline json::Value JSONOf(const std::string& text) {
  auto v = json::Read(text);
  return v ? *v : json::Value();
}
inline std::string Text(const json::Value& v) { return json::Write(v).value_or(""); }

class SyncCoreTest : public ::testing::Test {
 protected:
  static inline const std::string kAlice = Key('a'), kRefused = Key('b'), kOld = Key('c'), kOffline = Key('d'),
                                  kCarol = Key('e');

  // Before the core starts: files of the test's own.
  virtual void WriteSync() {}
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    notes = f.home + "/notes";
    data = f.config_dir + "/service";
    if (file_store) f.extra_env["FERNWICK_SECRET_STORE"] = "file";
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    f.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
    WriteText(notes + "/a.html", "<p>a</p>");
    // A port of its own: the default one is every other test's too.
    const int own_port = FreePort();
    if (serve) {
      f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {},
  "servedFolders": [{{"id": "{}", "name": "notes", "path": "{}", "serving": true}}]}})",
                                own_port, kRoot, notes));
    } else {
      f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {}}})", own_port));
    }
    WriteText(data + "/hosted.json", fmt::format(R"({{
  "{}": {{"actor": {{"id": 42, "username": "alice", "fullName": "Alice Archer"}},
          "accounts": [{{"id": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                         "webUrl": null, "sync": {{"enabled": true, "reason": null}}}},
                       {{"id": 7, "kind": "team", "username": "crew", "displayName": "The Crew", "role": "editor",
                         "webUrl": "https://corvanta.com/crew", "sync": {{"enabled": true, "reason": null}}}}]}},
  "{}": {{"actor": {{"id": 99, "username": "carol", "fullName": "Carol"}}, "accounts": []}},
  "{}": 401, "{}": 426, "{}": "offline"}})",
                                                 kAlice, kCarol, kRefused, kOld, kOffline));
    WriteSync();
    Start();
  }
  void TearDown() override { Stop(); }

  // Starts the core and, with a served folder, waits for the fake to attach.
  void Start() {
    app = std::make_unique<ShellApp>(f);
    ASSERT_TRUE(app->Boot()) << "first line: " << app->ready << "\n" << app->Stderr();
    if (serve) {
      ASSERT_TRUE(Eventually([&] { return app->Stderr().find("service fake: attached") != std::string::npos; }))
          << app->Stderr();
    }
    port = app->port;
    H = fmt::format("notes.fernwick.localhost:{}", port);
  }
  void Stop() {
    if (!app) return;
    app->CloseStdin();
    EXPECT_EQ(app->Wait(), 0);
    app.reset();
  }
  // The key as the file store keeps it (private to the user).
  void WriteKey(const std::string& key) {
    const std::string file = f.config_dir + "/secrets/sync-key";
    WriteText(file, key);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::permissions(f.config_dir + "/secrets", std::filesystem::perms::owner_all);
  }
  std::string SyncFile() const { return f.config_dir + "/sync.json"; }
  // The sync lines the fake read (bootstrap and host lines left out).
  std::vector<json::Value> SyncLines() {
    std::vector<json::Value> out;
    for (const std::string& line : FileLines(data + "/lines.jsonl")) {
      auto v = json::Read(line);
      if (v && v->Find("sync")) out.push_back((*v)["sync"]);
    }
    return out;
  }
  // How many times text appears in the core's log so far.
  size_t Count(const std::string& text) {
    const std::string err = app->Stderr();
    size_t n = 0;
    for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) n++;
    return n;
  }
  // Runs an action of type with args (a JSON object) as the desktop app: its
  // answer, and its status.
  json::Value Act(const std::string& type, const std::string& args, int* status = nullptr) {
    RawAnswer got = app->Act(fmt::format(R"({{"id":"t{}","type":"{}","args":{}}})", n_++, type, args));
    if (status) *status = got.status;
    return JSONOf(got.body);
  }

  // Whether the key is kept in files (else in the Secret Service), and
  // whether notes is served (else nothing wants the service at the start).
  bool file_store = true;
  bool serve = true;
  HostFolders f;
  std::unique_ptr<ShellApp> app;
  int port = 0;
  // The folder, the fake's data folder, the folder's host name.
  std::string notes, data, H;

 private:
  int n_ = 0;
};

}  // namespace fernwick::testing
