// The dashboard of the running program: the ticket flow from an opened
// entry address, admission, the interface's answers, folders and uploads.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

class DashboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    trusted = f.home + "/Notes";
    fs::create_directories(trusted);
    f.KeepTrustedFoldersUnserved();  // its documents open on its own site
    f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {},\n  \"trustedFolders\": [\"{}\"]\n}}", port,
                              trusted));
    opens = RecordOpens(f);
    host = HostProcess::Start(f, {"--no-tray", "--open-dashboard=/settings"});
    ASSERT_TRUE(host->WaitForLine("Running without tray"));
    dash = fmt::format("fernwick.localhost:{}", port);
    origin = "http://" + dash;
  }
  void TearDown() override { EXPECT_EQ(host->Stop(SIGTERM), 0); }

  // The first address the program opened, waiting for it (bounded).
  std::string FirstOpened() {
    for (int i = 0; i < 400; ++i) {
      auto lines = FileLines(opens);
      if (!lines.empty()) return lines[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
  RawAnswer Get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return Request(port, dash, target, method, extra);
  }
  // Enters through a fresh ticket: the session cookie's "name=value".
  std::string Enter() {
    RawAnswer typed = Get("/", "Sec-Fetch-Site: none\r\n");
    RawAnswer entered = Get(typed.header["location"]);
    std::string cookie = entered.header["set-cookie"];
    return cookie.substr(0, cookie.find(';'));
  }
  std::string Token(const std::string& cookie) {
    RawAnswer page = Get("/", "Cookie: " + cookie + "\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n");
    std::string token;
    RE2::PartialMatch(page.body, "<meta name=\"workspace-token\" content=\"([A-Za-z0-9_-]{43})\">", &token);
    return token;
  }
  RawAnswer Api(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& type = "application/json") {
    std::string req = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nCookie: {}\r\n"
                                  "X-Workspace-Token: {}\r\nOrigin: {}\r\n",
                                  method, target, dash, cookie, token, origin);
    if (!body.empty() || method == "POST") {
      req += fmt::format("Content-Type: {}\r\nContent-Length: {}\r\n", type, body.size());
    }
    return ParseAnswer(RawExchange(port, req + "\r\n" + body));
  }
  void Admit() {
    cookie = Enter();
    token = Token(cookie);
    ASSERT_EQ(token.size(), 43u);
  }

  HostFolders f;
  int port = 0;
  std::string trusted, opens, dash, origin, cookie, token;
  std::unique_ptr<HostProcess> host;
};

TEST_F(DashboardTest, TicketFlow) {
  // --open-dashboard opened a one-time entry address that lands on its page.
  std::string opened = FirstOpened();
  const std::string prefix = origin + "/enter?ticket=";
  ASSERT_TRUE(opened.starts_with(prefix)) << opened;
  EXPECT_EQ(opened.size(), prefix.size() + 43);
  RawAnswer landed = Get(opened.substr(origin.size()));
  EXPECT_EQ(landed.status, 302);
  EXPECT_EQ(landed.header["location"], "/settings");

  // The Host must match byte for byte.
  RawAnswer cased = Request(port, fmt::format("Fernwick.localhost:{}", port), "/settings");
  EXPECT_EQ(cased.status, 403);
  EXPECT_EQ(cased.body, "{\"error\":\"Forbidden\",\"reason\":\"forbidden\"}\n");
  EXPECT_EQ(cased.header["referrer-policy"], "no-referrer");
  EXPECT_EQ(cased.header["x-content-type-options"], "nosniff");

  // A typed address enters through a ticket.
  RawAnswer typed = Get("/settings", "Sec-Fetch-Site: none\r\n");
  ASSERT_EQ(typed.status, 302);
  std::string ticket;
  ASSERT_TRUE(RE2::FullMatch(typed.header["location"], "/enter\\?ticket=([A-Za-z0-9_-]{43})", &ticket))
      << typed.header["location"];
  RawAnswer entered = Get(typed.header["location"]);
  EXPECT_EQ(entered.status, 302);
  EXPECT_EQ(entered.header["location"], "/settings");
  EXPECT_TRUE(RE2::FullMatch(entered.header["set-cookie"],
                             fmt::format("fernwick-dashboard-{}=[A-Za-z0-9_-]{{43}}; Path=/; Max-Age=86400; HttpOnly; "
                                         "SameSite=Lax",
                                         port)))
      << entered.header["set-cookie"];
  // The same ticket again: the how-to-open page.
  RawAnswer again = Get(typed.header["location"]);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.header["content-security-policy"], "default-src 'none'; frame-ancestors 'none'");
  EXPECT_NE(again.body.find("To open the workspace, choose Open Workspace in the Fernwick menu."), std::string::npos);

  cookie = entered.header["set-cookie"].substr(0, entered.header["set-cookie"].find(';'));
  token = Token(cookie);
  EXPECT_EQ(token.size(), 43u);
  RawAnswer framed = Get("/settings", "Cookie: " + cookie + "\r\nSec-Fetch-Dest: iframe\r\n");
  EXPECT_EQ(framed.status, 200);
  EXPECT_EQ(framed.body.find("workspace-token"), std::string::npos);
  EXPECT_NE(framed.body.find("<div id=\"workspace-root\"></div>"), std::string::npos);

  // Another loopback site's origin is refused even with token and cookie.
  RawAnswer foreign = Get("/api/app/snapshot", fmt::format("Cookie: {}\r\nX-Workspace-Token: {}\r\nOrigin: "
                                                           "http://notes.localhost:{}\r\n",
                                                           cookie, token, port));
  EXPECT_EQ(foreign.status, 403);
  // "/api/" outside "/api/app/" needs the token, not the cookie, and goes
  // to the live-room service (none runs here).
  RawAnswer service = Get("/api/x", "X-Workspace-Token: " + token + "\r\n");
  EXPECT_EQ(service.status, 503);
  EXPECT_NE(service.body.find("service-unavailable"), std::string::npos) << service.body;
  EXPECT_EQ(Get("/api/x").status, 403);
}

TEST_F(DashboardTest, InterfaceAnswers) {
  Admit();
  EXPECT_EQ(Api("POST", "/api/app/actions", R"({"id":"a1","type":"host.quit","x":1})").body,
            "{\"error\":\"Bad Request\",\"reason\":\"bad-arguments\"}\n");
  EXPECT_EQ(Api("POST", "/api/app/actions", "{\"id\":\"" + std::string(101, 'a') + "\",\"type\":\"host.quit\"}").status,
            400);
  const std::string body = R"({"id":"p1","type":"host.setPort","args":{"port":1023}})";
  RawAnswer refused = Api("POST", "/api/app/actions", body);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body,
            "{\"refusal\":{\"code\":\"port-invalid\",\"field\":\"port\",\"text\":\"Enter a port number between 1024 "
            "and 65535.\"}}\n");
  RawAnswer repeated = Api("POST", "/api/app/actions", body);
  EXPECT_EQ(repeated.status, 409);
  EXPECT_EQ(repeated.body, refused.body);

  RawAnswer snap = Api("GET", "/api/app/snapshot");
  ASSERT_EQ(snap.status, 200);
  EXPECT_EQ(snap.header["cache-control"], "no-store");
  auto v = json::Read(snap.body);
  ASSERT_TRUE(v) << snap.body;
  const json::Value& can = (*v)["host"]["can"];
  EXPECT_EQ(can.size(), 77u);
  for (const char* type : {"folder.trust", "folder.serve"}) EXPECT_FALSE(can[type].BoolOr(true)) << type;
  ASSERT_GE((*v)["folders"].size(), 1u);
  for (const json::Value& folder : (*v)["folders"].array()) {
    EXPECT_FALSE(folder["can"]["serve"].BoolOr(true));
    EXPECT_EQ(folder["why"]["serve"]["code"].StringOr(""), "needs-app");
    EXPECT_EQ(folder["why"]["serve"]["text"].StringOr(""),
              "This action needs your approval. Approve it in Fernwick first.");
  }

  RawAnswer menu = Api("GET", "/api/app/menu");
  EXPECT_NE(menu.body.find("{\"action\":null,\"children\":[],\"enabled\":false,\"id\":\"-\",\"separator\":true,"
                           "\"title\":\"\"}"),
            std::string::npos)
      << menu.body;
  EXPECT_EQ(Api("GET", "/api/app/actions").status, 405);
  EXPECT_EQ(Api("GET", "/api/app/nothing").status, 404);

  // The event stream starts with the snapshot (read until the first event).
  std::string req = fmt::format("GET /api/app/events HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nX-Workspace-Token: {}\r\n\r\n",
                                dash, cookie, token);
  std::string raw = RawExchange(port, req, 1500);
  EXPECT_NE(raw.find("event: snapshot\ndata: {\"type\":\"snapshot\",\"rev\":"), std::string::npos) << raw.substr(0, 400);
}

TEST_F(DashboardTest, FoldersAndUploads) {
  Admit();
  auto v = json::Read(Api("GET", "/api/app/snapshot").body);
  ASSERT_TRUE(v);
  std::string id;
  for (const json::Value& folder : (*v)["folders"].array()) {
    if (folder["path"].StringOr("") == trusted) id = folder["id"].StringOr("");
  }
  ASSERT_FALSE(id.empty());
  std::ofstream(trusted + "/notes.html") << "<html>notes</html>";
  std::ofstream(trusted + "/.hidden") << "x";
  fs::create_symlink("/etc/hostname", trusted + "/out-link");
  auto upload = [&](const std::string& query, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string body;
    for (const auto& [name, bytes] : files) {
      body += "--B0undary\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" + name + "\"\r\n\r\n" + bytes +
              "\r\n";
    }
    body += "--B0undary--\r\n";
    return Api("POST", "/api/app/folders/" + id + "/upload" + query, body, "multipart/form-data; boundary=B0undary");
  };
  RawAnswer bad = upload("", {{"ok.html", "x"}, {".env", "y"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"error\":\"One of the files has a name Fernwick cannot use.\",\"reason\":\"bad-name\"}\n");
  EXPECT_FALSE(fs::exists(trusted + "/ok.html"));
  for (std::string q : {"?parent=../x", "?parent=.corvanta/x"}) {
    RawAnswer refused = upload(q, {{"a.html", "x"}});
    EXPECT_EQ(refused.status, 400) << q;
    EXPECT_EQ(refused.body, "{\"error\":\"That folder cannot take uploads.\",\"reason\":\"bad-parent\"}\n");
  }
  EXPECT_FALSE(fs::exists(trusted + "/.corvanta"));
  RawAnswer ok = upload("", {{"notes.html", "new"}, {"archive.tar.gz", "gz"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto up = json::Read(ok.body);
  EXPECT_EQ((*up)["uploaded"][0]["name"].StringOr(""), "notes-2.html");
  EXPECT_EQ((*up)["uploaded"][1]["name"].StringOr(""), "archive.tar.gz");
  RawAnswer second = upload("", {{"archive.tar.gz", "gz"}});
  auto again = json::Read(second.body);
  ASSERT_TRUE(again) << second.body;
  EXPECT_EQ((*again)["uploaded"][0]["name"].StringOr(""), "archive.tar-2.gz");

  RawAnswer list = Api("GET", "/api/app/folders/" + id + "/list");
  ASSERT_EQ(list.status, 200);
  std::vector<std::string> names;
  auto listed = json::Read(list.body);
  ASSERT_TRUE(listed) << list.body;
  for (const json::Value& item : (*listed)["items"].array()) names.emplace_back(item["name"].StringOr(""));
  EXPECT_EQ(names, (std::vector<std::string>{"archive.tar-2.gz", "archive.tar.gz", "notes-2.html", "notes.html"}));
  EXPECT_EQ(Api("GET", "/api/app/folders/" + id + "/list?parent=../x").status, 404);
  EXPECT_EQ(Api("GET", "/api/app/folders/" + id + "/history").status, 404);
  // Opening a trusted document sends the tab to the document's own site.
  RawAnswer open = Get("/api/app/folders/" + id + "/open?path=notes.html",
                       "Cookie: " + cookie + "\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n");
  EXPECT_EQ(open.status, 200) << open.body;
  EXPECT_NE(open.body.find("window.location.replace(\"http://"), std::string::npos) << open.body;
}

}  // namespace
}  // namespace fernwick::testing
