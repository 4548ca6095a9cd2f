// A served folder's front as curl meets it in the running program: the
// request gate before every route and the listing of folders.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRefused = R"({"msg":"Cross-origin requests are not allowed.","msgType":"error"})";
constexpr std::string_view kCookies =
    "Set-Cookie: isAdminOfCurrentResource=true; Path=/; SameSite=Lax\r\n"
    "Set-Cookie: isLoggedIn=true; Path=/; SameSite=Lax\r\n";

size_t Count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != hay.npos; at = hay.find(needle, at + needle.size())) n++;
  return n;
}

// A core serving $H/notes as "notes" and an empty $H/empty as "empty".
class ServedFront : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    WriteText(f.home + "/notes/a.html", "<p>served a</p>");
    WriteText(f.home + "/notes/myFile-draft3.final.html", "<p>draft</p>");
    WriteText(f.home + "/notes/sites-versions/a.html", "<p>old</p>");
    WriteText(f.home + "/notes/docs/sites-versions/b.txt", "b");
    fs::create_directories(f.home + "/empty");
    f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {0},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{1}/notes"}}, {{"id": "c3c3c3c3c3c3c3c3", "path": "{1}/empty"}}],
  "servedFolders": [
    {{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{1}/notes", "serving": true}},
    {{"id": "c3c3c3c3c3c3c3c3", "name": "empty", "path": "{1}/empty", "serving": true}}
  ]
}})",
                              port, f.home));
  }
  void Start() {
    host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray"));
    ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}/empty", f.home)));
    ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}/notes", f.home)));
  }
  std::string KeptFile() const { return f.config_dir + "/save-tokens.json"; }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Stop(SIGTERM), 0);
    }
  }
  std::string Notes() const { return fmt::format("notes.fernwick.localhost:{}", port); }
  // The raw answer to one request (Connection: close).
  std::string Raw(const std::string& host_header, const std::string& method, const std::string& target,
                  const std::string& extra = "") {
    return RawExchange(port, fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n{}Content-Length: 0\r\n\r\n",
                                         method, target, host_header, extra));
  }

  HostFolders f;
  int port = 0;
  std::unique_ptr<HostProcess> host;
};

TEST_F(ServedFront, GateRefusesBeforeAnyRoute) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string origin = "http://" + Notes();
  struct Case {
    std::string name, host, method, target, extra;
    int status;
    std::string body;
  } cases[] = {
      {"no port", "notes.fernwick.localhost", "GET", "/a.html", "", 403, "Invalid Host header"},
      {"origin with slash", Notes(), "POST", "/_/save/x", "Origin: " + origin + "/\r\n", 403, std::string(kRefused)},
      {"null origin", Notes(), "POST", "/_/save/x", "Origin: null\r\n", 403, std::string(kRefused)},
      {"same-site", Notes(), "POST", "/_/save/x", "Origin: " + origin + "\r\nSec-Fetch-Site: same-site\r\n", 403,
       std::string(kRefused)},
      {"data route", Notes(), "POST", "/_/sync/data?x=1", "Origin: null\r\n", 403,
       R"({"msg":"Cross-origin requests are not allowed.","msgType":"error","code":"forbidden"})"},
      {"upper-case segment", Notes(), "GET", "/_/SAVE", "", 404, "File not found"},
      {"unknown segment", Notes(), "GET", "/_/nosuch", "", 404, "File not found"},
      {"system prefix alone", Notes(), "GET", "/_/", "", 404, "File not found"},
      {"bare save from no page", Notes(), "POST", "/save", "", 403, std::string(kRefused)},
  };
  for (const Case& c : cases) {
    const std::string raw = Raw(c.host, c.method, c.target, c.extra);
    RawAnswer a = ParseAnswer(raw);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.body) << c.name;
    EXPECT_EQ(raw.find("Set-Cookie"), std::string::npos) << c.name;
  }
}

TEST_F(ServedFront, PassingAnswersCarryBothCookiesOnce) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    std::string name, host, method, target, extra;
    int status;
  } cases[] = {
      {"host in capitals", fmt::format("NOTES.fernwick.localhost:{}", port), "GET", "/a.html", "", 200},
      {"listing", Notes(), "GET", "/", "", 200},
      {"later 404", Notes(), "GET", "/missing.txt", "", 404},
      {"data interface write from no page", Notes(), "POST", "/_/api/a.html", "", 0},
  };
  for (const Case& c : cases) {
    const std::string raw = Raw(c.host, c.method, c.target, c.extra);
    RawAnswer a = ParseAnswer(raw);
    if (c.status != 0) { EXPECT_EQ(a.status, c.status) << c.name; }
    EXPECT_NE(a.status, 403) << c.name;
    EXPECT_EQ(Count(raw, "Set-Cookie"), 2u) << c.name;
    EXPECT_NE(raw.find(kCookies), std::string::npos) << c.name << "\n" << raw;
  }
}

TEST_F(ServedFront, FoldersAnswerWithTheirListing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  RawAnswer empty = Request(port, fmt::format("empty.fernwick.localhost:{}", port), "/");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(empty.body.find("<title>Home - Corvanta Local</title>"), std::string::npos) << empty.body;
  EXPECT_NE(empty.body.find("This directory is empty"), std::string::npos);

  RawAnswer root = Request(port, Notes(), "/");
  EXPECT_EQ(root.status, 200);
  EXPECT_NE(root.body.find("my<wbr>File-<wbr>draft<wbr>3.<wbr>final<wbr>.html"), std::string::npos) << root.body;
  EXPECT_NE(root.body.find("href=\"/myFile-draft3.final.html\""), std::string::npos);
  EXPECT_NE(root.body.find("href=\"/docs\""), std::string::npos);
  EXPECT_EQ(root.body.find("sites-versions"), std::string::npos) << "hidden at the root";
  EXPECT_EQ(root.body.find("This directory is empty"), std::string::npos);

  RawAnswer docs = Request(port, Notes(), "/docs/");
  EXPECT_EQ(docs.status, 200);
  EXPECT_NE(docs.body.find("<title>docs - Corvanta Local</title>"), std::string::npos) << docs.body;
  EXPECT_NE(docs.body.find("href=\"/docs/sites-versions\""), std::string::npos) << "listed below the root";
}

// Page tokens kept across a restart come back only for pages that exist,
// in their sound form; the file keeps what came back.
TEST_F(ServedFront, KeptPageTokensComeBackWithTheirFolder) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  gmtime_r(&now, &day);
  const std::string today = fmt::format("{:04}-{:02}-{:02}", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  const std::string good(64, 'a');
  const std::string page_a = fmt::format(R"({{"path":"a.html","token":"{}","prev":["x/old.html"],"used":"{}"}})",
                                         good, today);
  WriteText(KeptFile(), fmt::format(R"({{"schema":1,"port":{},"sites":[],"folders":[{{"id":"a1a1a1a1a1a1a1a1",)"
                                    R"("name":"notes","path":"{}/notes","pages":[{},)"
                                    R"({{"path":"missing.html","token":"{}","used":"{}"}},)"
                                    R"({{"path":"myFile-draft3.final.html","token":"{}","used":"{}"}},)"
                                    R"({{"path":"myFile-draft3.final.html","token":"{}","used":"{}"}}]}}]}})",
                                    port, f.home, page_a, std::string(64, 'b'), today, std::string(63, 'c'),
                                    today, std::string(64, 'D'), today));
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(host->WaitForLine(
      fmt::format("Kept save permission: 1 of 4 page(s) restored for served folder {}/notes", f.home)));
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  host.reset();
  std::ifstream in(KeptFile(), std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, fmt::format(R"({{"schema":1,"port":{},"sites":[],"folders":[{{"id":"a1a1a1a1a1a1a1a1",)"
                              R"("name":"notes","path":"{}/notes","pages":[{}]}}]}})",
                              port, f.home, page_a));
}

// A folder missing at start keeps its pages' save permission waiting, and
// takes it back when it is served again.
TEST_F(ServedFront, KeptPageTokensComeBackWhenTheFolderIsServedLater) {
  fs::rename(f.home + "/notes", f.home + "/notes-aside");
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  gmtime_r(&now, &day);
  const std::string today = fmt::format("{:04}-{:02}-{:02}", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  WriteText(KeptFile(), fmt::format(R"({{"schema":1,"port":{},"sites":[],"folders":[{{"id":"a1a1a1a1a1a1a1a1",)"
                                    R"("name":"notes","path":"{}/notes","pages":[)"
                                    R"({{"path":"a.html","token":"{}","used":"{}"}}]}}]}})",
                                    port, f.home, std::string(64, 'a'), today));
  host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}/empty", f.home)));
  fs::rename(f.home + "/notes-aside", f.home + "/notes");
  const RunOutput served = RunFernwick(f, {"serve", f.home + "/notes"});
  ASSERT_EQ(served.code, 0) << served.err;
  EXPECT_TRUE(host->WaitForLine(
      fmt::format("Kept save permission: 1 of 1 page(s) restored for served folder {}/notes", f.home)));
}

}  // namespace
}  // namespace fernwick::testing
