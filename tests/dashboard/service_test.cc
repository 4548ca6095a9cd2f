// The dashboard's "/api/" outside "/api/app/" reaches the live-room
// service's shell interface (tests/servicefake answers it) with the page
// token alone, and never carries the browser's cookie.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lib/json/reader.h"
#include "tests/host/dashboard_client.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

TEST(DashboardService, ServiceInterfaceAnswersWithTheTokenAlone) {
  if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  HostFolders f;
  const int port = FreePort();
  const std::string notes = f.home + "/notes";
  fs::create_directories(notes);
  std::ofstream(notes + "/a.html") << "<p>a</p>";
  f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
  f.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
  f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {},
  "workspaceFolders": [{{"id": "b2b2b2b2b2b2b2b2", "path": "{}"}}],
  "servedFolders": [{{"id": "b2b2b2b2b2b2b2b2", "name": "notes", "path": "{}", "serving": true}}]}})",
                            port, notes, notes));
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("service: service fake: attached"));
  const std::string dash = fmt::format("fernwick.localhost:{}", port);
  RawAnswer typed = Request(port, dash, "/", "GET", "Sec-Fetch-Site: none\r\n");
  RawAnswer entered = Request(port, dash, typed.header["location"]);
  const std::string cookie = entered.header["set-cookie"].substr(0, entered.header["set-cookie"].find(';'));
  RawAnswer shell = Request(port, dash, "/", "GET", "Cookie: " + cookie + "\r\n");
  std::string token;
  ASSERT_TRUE(RE2::PartialMatch(shell.body, "name=\"workspace-token\" content=\"([^\"]+)\"", &token));

  RawAnswer a = Request(port, dash, "/api/x?y=1", "GET", "X-Workspace-Token: " + token + "\r\nCookie: " + cookie + "\r\n");
  ASSERT_EQ(a.status, 200) << a.body;
  auto v = json::Read(a.body);
  ASSERT_TRUE(v) << a.body;
  EXPECT_EQ((*v)["url"].StringOr(""), "/v1/shell/api/x?y=1");
  EXPECT_TRUE((*v)["headers"]["cookie"].IsNull());
  EXPECT_EQ(Request(port, dash, "/api/x", "GET", "Cookie: " + cookie + "\r\n").status, 403);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// How many standard-error lines of host contain text.
size_t ServiceLinesWith(HostProcess& host, const std::string& text) {
  auto lines = host.Lines();
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

// A program killed while it runs is started again with a new bootstrap
// secret and the same control secret; at quit it is asked to flush, and
// what it could not save is logged.
TEST(DashboardService, AKilledServiceRestartsAndQuitFlushes) {
  if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  HostFolders f;
  const int port = FreePort();
  const std::string notes = f.home + "/notes";
  fs::create_directories(notes);
  std::ofstream(notes + "/a.html") << "<p>a</p>";
  f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
  f.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
  f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {},
  "workspaceFolders": [{{"id": "b2b2b2b2b2b2b2b2", "path": "{}"}}],
  "servedFolders": [{{"id": "b2b2b2b2b2b2b2b2", "name": "notes", "path": "{}", "serving": true}}]}})",
                            port, notes, notes));
  const std::string data = f.config_dir + "/service";
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("service: service fake: attached"));
  ASSERT_TRUE(host->WaitForLine("The live-room service started in"));
  std::stringstream ready_text;
  ready_text << std::ifstream(data + "/ready.json").rdbuf();
  auto ready = json::Read(ready_text.str());
  ASSERT_TRUE(ready) << ready_text.str();
  ASSERT_EQ(::kill(static_cast<pid_t>((*ready)["pid"].AsInt().value_or(0)), SIGKILL), 0);
  ASSERT_TRUE(host->WaitForLine("The live-room service exited (code -1)"));
  for (int i = 0; i < 1000 && ServiceLinesWith(*host, "service: service fake: attached") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(ServiceLinesWith(*host, "service: service fake: attached"), 2u);

  std::vector<std::string> boots, controls;
  std::ifstream lines(data + "/lines.jsonl");
  for (std::string line; std::getline(lines, line);) {
    auto v = json::Read(line);
    ASSERT_TRUE(v) << line;
    if (v->Find("secret")) boots.emplace_back((*v)["secret"].StringOr(""));
    if (v->Find("host")) controls.emplace_back((*v)["host"]["secret"].StringOr(""));
  }
  ASSERT_EQ(boots.size(), 2u);
  EXPECT_TRUE(RE2::FullMatch(boots[0], "[0-9a-f]{64}")) << boots[0];
  EXPECT_NE(boots[0], boots[1]);
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0], controls[1]);

  std::ofstream(data + "/script.json")
      << R"({"routes":{"/v1/flush":[{"body":{"unsaved":[{"root":"r1","name":"a.html"}],"timedOut":false}}]}})";
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  EXPECT_EQ(ServiceLinesWith(*host, "Quitting with unsaved edits in r1: a.html"), 1u);
}

// The shell snapshot's host.service.
std::string ServiceStateOf(DashboardClient& dash) {
  auto v = json::Read(dash.Api("GET", "/api/app/snapshot").body);
  return v ? std::string((*v)["host"]["service"].StringOr("")) : std::string();
}

bool ServiceStateBecomes(DashboardClient& dash, const std::string& want) {
  for (int i = 0; i < 1500; ++i) {
    if (ServiceStateOf(dash) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Nothing runs while nothing is served; the first folder served starts the
// program with its data folder and a fresh bootstrap secret, and the last
// one stopped stops it.
TEST(DashboardService, TheFirstServedFolderStartsTheServiceAndTheLastStopsIt) {
  if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  HostFolders f;
  const int port = FreePort();
  const std::string notes = f.home + "/notes";
  fs::create_directories(notes);
  std::ofstream(notes + "/a.html") << "<p>a</p>";
  f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
  f.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
  f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {}}})", port));
  const std::string data = f.config_dir + "/service";
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  DashboardClient dash(port);
  ASSERT_TRUE(dash.Admit());
  EXPECT_EQ(ServiceStateOf(dash), "off");
  EXPECT_FALSE(fs::exists(data + "/argv.json"));

  RunOutput served = RunFernwick(f, {"serve", notes, "--name", "notes"});
  ASSERT_EQ(served.code, 0) << served.out << served.err;
  ASSERT_TRUE(host->WaitForLine("service: service fake: attached"));
  auto started = host->WaitForLine("The live-room service started in");
  ASSERT_TRUE(started);
  EXPECT_TRUE(RE2::FullMatch(*started, R"(.*The live-room service started in [0-9.]+m?s \(pid [0-9]+\))")) << *started;
  ASSERT_TRUE(ServiceStateBecomes(dash, "running"));
  std::stringstream argv_text, lines_text;
  argv_text << std::ifstream(data + "/argv.json").rdbuf();
  auto argv = json::Read(argv_text.str());
  ASSERT_TRUE(argv) << argv_text.str();
  const auto& words = argv->array();
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(words[words.size() - 2].StringOr(""), "--data-dir");
  EXPECT_EQ(words[words.size() - 1].StringOr(""), data);
  lines_text << std::ifstream(data + "/lines.jsonl").rdbuf();
  const std::string first = lines_text.str().substr(0, lines_text.str().find('\n'));
  EXPECT_TRUE(RE2::FullMatch(first, R"(\{"v":1,"secret":"[0-9a-f]{64}"\})")) << first;

  RunOutput stopped = RunFernwick(f, {"stop-serving", "notes"});
  ASSERT_EQ(stopped.code, 0) << stopped.out << stopped.err;
  ASSERT_TRUE(host->WaitForLine("The live-room service exited (code 0)"));
  EXPECT_TRUE(ServiceStateBecomes(dash, "off"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
