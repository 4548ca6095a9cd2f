// The dashboard's "/api/" outside "/api/app/" reaches the live-room
// service's shell interface (tests/servicefake answers it) with the page
// token alone, and never carries the browser's cookie.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/json/reader.h"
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

}  // namespace
}  // namespace fernwick::testing
