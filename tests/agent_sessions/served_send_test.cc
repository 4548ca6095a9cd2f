// Send to Agent from a page of a served folder: the folder's own route
// relays into the live conversation the page's file is linked to.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"
#include "tests/agent_sessions/live_session.h"
#include "tests/host/host_process.h"
#include "tests/host/login_agents.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kServedLive[] = "0a1b2c3d-0000-4000-8000-00000000000a";

TEST(ServedSend, RelaysFromAServedPage) {
  HostFolders f;
  const std::string bin = PutAgentsOnLoginPath(f, {"claude"});
  f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
  const int port = FreePort();
  const std::string page = f.home + "/site/notes.html";
  fs::create_directories(f.home + "/site");
  std::ofstream(page) << "<!DOCTYPE html><html><body><p>Hi</p></body></html>\n";
  f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {0},
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{1}/site", "serving": true}}]}})",
                            port, f.home));
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}/site", f.home)));

  auto live = StartLiveSession({"claude", f.home, kServedLive, f.home + "/site", f.root + "/live.jsonl"});
  ASSERT_TRUE(live);

  http::PlainRequest bind;
  bind.method = "POST";
  bind.port = port;
  bind.target = "/_/agent/v1/bindings";
  const std::string link = R"({"path":")" + page + R"(","kind":"claude","session":")" + kServedLive + "\"}";
  bind.body = link;  // a view: link outlives the request
  bind.timeout = std::chrono::seconds(30);
  bind.header.Set("Authorization", "Bearer " + base::ReadFile(f.config_dir + "/agent-token")->substr(0, 64));
  http::PlainClient client;
  auto bound = client.Fetch(bind, 1 << 20);
  ASSERT_TRUE(bound);
  ASSERT_EQ(bound->status, 200) << bound->body;

  const std::string site = fmt::format("notes.fernwick.localhost:{}", port);
  RawAnswer loaded = Request(port, site, "/notes.html", "GET", "Sec-Fetch-Dest: document\r\n");
  std::string token;
  RE2::PartialMatch(loaded.body, R"re(savetoken="([0-9a-f]+)")re", &token);
  ASSERT_FALSE(token.empty()) << loaded.body;
  const std::string body = "{}";
  RawAnswer sent = ParseAnswer(RawExchange(
      port, fmt::format("POST /_/agent-send/{} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nOrigin: http://{}\r\n"
                        "Sec-Fetch-Site: same-origin\r\nDocument-URL: http://{}/notes.html\r\nContent-Type: "
                        "application/json\r\nContent-Length: {}\r\n\r\n{}",
                        token, site, site, site, body.size(), body),
      60000));
  EXPECT_EQ(sent.body, R"({"ok":true,"via":"message","target":"Claude Code","busy":false})") << sent.status;
  const std::string line = UntilLogged(f.root + "/live.jsonl", 1)[0];
  EXPECT_NE(line.find("Send to Agent was pressed on " + page), std::string::npos) << line;
  (void)live->KillGroup(SIGKILL);
  (void)live->Wait();
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
