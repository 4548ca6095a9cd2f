// Moving a folder in from Corvanta Local in the running program: offered in
// the snapshot, moved by "move.start" (receipt written, marker set aside,
// served here), and its old port held, after a restart too: a navigation
// goes on to the same page here, anything else gets the nothing-open page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/sync/sync_core.h"

namespace fernwick::testing {
namespace {

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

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

}  // namespace
}  // namespace fernwick::testing
