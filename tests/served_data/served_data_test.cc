// A served page's data interface as curl meets it in the running program:
// reads under the page's entity tag through the data sidecar or by rules in
// the query, and data writes by a page (with its save token) or a program,
// checked in their order and committed with the old page kept as a version.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

std::string Tag(std::string_view bytes) { return base::Sha256Hex(bytes).substr(0, 16); }

std::string Notes(std::string_view title, std::string_view body = "") {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{{\"title\":\"h1\",\"note\":\"#note\"}}</script></head>\n<body><h1>{}</h1>\n"
      "<p id=\"note\">{}</p>\n</body></html>\n",
      title, body.empty() ? "kept  as   it is" : body);
}

constexpr std::string_view kMalformed =
    R"({"error":"Invalid extraction rules","message":"Failed to parse extraction rules. Check your JSON syntax."})";

// A core serving $H/site as "notes".
class ServedData : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {0},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{1}/site"}}],
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{1}/site", "serving": true}}]
}})",
                              port, f.home));
    WriteText(Site("notes.html"), Notes("Hello"));
    host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray"));
    ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}/site", f.home)));
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Stop(SIGTERM), 0);
    }
  }
  std::string Site(std::string_view rel = "") const { return f.home + "/site/" + std::string(rel); }
  std::string Host() const { return fmt::format("notes.fernwick.localhost:{}", port); }
  std::string Origin() const { return "http://" + Host(); }
  RawAnswer Get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return Request(port, Host(), target, method, extra);
  }
  // A POST; page: sent by a browser page (Origin and Sec-Fetch-Site).
  RawAnswer Post(const std::string& target, const std::string& body, bool page, const std::string& extra = "") {
    const std::string head = fmt::format(
        "POST {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n{}{}{}Content-Length: {}\r\n\r\n", target, Host(),
        page ? fmt::format("Origin: {}\r\nSec-Fetch-Site: same-origin\r\n", Origin()) : "",
        extra.find("Content-Type:") == std::string::npos ? "Content-Type: application/json\r\n" : "", extra,
        body.size());
    return ParseAnswer(RawExchange(port, head + body));
  }
  // The document tag and save token a page load carries.
  std::pair<std::string, std::string> Load(const std::string& target) {
    RawAnswer page = Get(target, "Sec-Fetch-Dest: document\r\n");
    std::string tag, token;
    RE2::PartialMatch(page.body, R"re(documentetag="([0-9a-f]+)")re", &tag);
    RE2::PartialMatch(page.body, R"re(savetoken="([0-9a-f]+)")re", &token);
    return {tag, token};
  }
  std::vector<std::string> Versions() {
    std::vector<std::string> out;
    const std::string dir = Site(".corvanta/versions/notes");
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(ReadText(e.path().string()));
    return out;
  }

  HostFolders f;
  int port = 0;
  std::unique_ptr<HostProcess> host;
};

TEST_F(ServedData, ReadsAnswerUnderTheDocumentTag) {
  const std::string tag = Load("/notes.html").first;
  ASSERT_EQ(tag, Tag(Notes("Hello")));
  const std::string data = R"({"title":"Hello","note":"kept  as   it is"})";

  RawAnswer first = Get("/_/api/notes.html");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, data);
  EXPECT_EQ(first.header["etag"], tag);
  EXPECT_EQ(first.header["x-served-by"], "app-generated");
  RawAnswer second = Get("/_/api/notes.html");
  EXPECT_EQ(second.body, data);
  EXPECT_EQ(second.header["etag"], tag);
  EXPECT_EQ(second.header.count("x-served-by"), 0u);
  RawAnswer fresh = Get("/_/api/notes.html", "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(fresh.status, 304);
  EXPECT_EQ(fresh.body, "");

  RawAnswer ruled = Get("/notes.html/x?data={t:\"h1\"}");
  EXPECT_EQ(ruled.status, 200);
  EXPECT_EQ(ruled.body, R"({"t":"Hello"})");
  EXPECT_EQ(ruled.header["etag"], tag);
  EXPECT_EQ(Get("/notes.html/x?data={t:\"h1\"}", "If-None-Match: " + tag + "\r\n").status, 304);
  RawAnswer bad = Get("/notes.html?data=a;b");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, kMalformed);

  // An older copy with other data, its time set back as "cp -p" leaves it.
  const std::string older = Notes("Older");
  WriteText(Site("older.html"), older);
  struct timeval times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimes(Site("older.html").c_str(), times), 0);
  fs::copy_file(Site("older.html"), Site("notes.html"), fs::copy_options::overwrite_existing);
  ASSERT_EQ(::utimes(Site("notes.html").c_str(), times), 0);
  RawAnswer copied = Get("/_/api/notes.html");
  EXPECT_EQ(copied.body, R"({"title":"Older","note":"kept  as   it is"})");
  EXPECT_EQ(copied.header["etag"], Tag(older));

  // The rules tag goes, and the sidecar with it.
  const std::string sidecar = Site(".corvanta/api-v2/notes.html.json");
  ASSERT_TRUE(fs::exists(sidecar));
  WriteText(Site("notes.html"), "<!DOCTYPE html><html><body><h1>Hello</h1></body></html>");
  RawAnswer untagged = Get("/_/api/notes.html");
  EXPECT_EQ(untagged.status, 400);
  EXPECT_EQ(untagged.body,
            R"({"error":"No api rules tag","message":"This page has no rules tag with data-rules-name~=\"api\"."})");
  EXPECT_FALSE(fs::exists(sidecar));
}

TEST_F(ServedData, WritesAreCheckedInTheirOrder) {
  const std::string page = Notes("Hello");
  const std::string tag = Tag(page);
  const auto [loaded, token] = Load("/notes.html");
  ASSERT_EQ(token.size(), 64u);
  const std::string one = R"({"title":"Hi","note":"kept  as   it is"})";
  const std::string at_limit = one + std::string(1048576 - one.size(), '\n');

  RawAnswer no_token = Post("/_/api/notes.html", one, true);
  EXPECT_EQ(no_token.status, 403);
  EXPECT_EQ(no_token.body,
            R"({"error":"Save-Token required","message":"A page writes JSON only with the target file's Save-Token header."})");
  RawAnswer over = Post("/_/api/notes.html", at_limit + "\n", false);
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, R"({"error":"Payload Too Large","message":"The JSON body is limited to 1 MB."})");
  RawAnswer query_first = Post("/notes.html?data=a;b", "x", false, "Content-Type: text/plain\r\n");
  EXPECT_EQ(query_first.status, 400);
  EXPECT_EQ(query_first.body, kMalformed);
  EXPECT_EQ(Post("/_/api/notes.html", one, false, "Content-Type: text/plain\r\n").status, 415);
  for (const std::string& if_match : {std::string("If-Match: 0123456789abcdef\r\n"), std::string("If-Match: \r\n")}) {
    RawAnswer stale = Post("/_/api/notes.html", one, false, if_match);
    EXPECT_EQ(stale.status, 412) << if_match;
    EXPECT_EQ(stale.header["etag"], tag) << if_match;
    EXPECT_EQ(stale.body, R"({"error":"Precondition Failed","message":"notes.html changed since you read it. Nothing was written."})");
  }
  EXPECT_EQ(ReadText(Site("notes.html")), page);
  EXPECT_TRUE(Versions().empty());

  // The limit itself passes, by a page with its token.
  RawAnswer limit = Post("/_/api/notes.html", at_limit, true, "Save-Token: " + token + "\r\n");
  EXPECT_EQ(limit.status, 200) << limit.body;
  EXPECT_EQ(limit.body, one);
  EXPECT_EQ(ReadText(Site("notes.html")), Notes("Hi"));
  RawAnswer vendor =
      Post("/_/api/notes.html", R"({"title":"Vendor","note":"kept  as   it is"})", false,
           "Content-Type: application/vnd.x+json; charset=utf-8\r\nIf-Match: " + Tag(Notes("Hi")) + "\r\n");
  EXPECT_EQ(vendor.status, 200) << vendor.body;
  EXPECT_EQ(vendor.header["etag"], Tag(Notes("Vendor")));
}

TEST_F(ServedData, AWriteChangesOnlyTheValueAndKeepsTheOldPage) {
  const std::string page = Notes("Hello");
  const std::string tag = Tag(page);
  const std::string same = R"({"title":"Hello","note":"kept  as   it is"})";
  RawAnswer unchanged = Post("/_/api/notes.html", same, false, "If-Match: " + tag + "\r\n");
  EXPECT_EQ(unchanged.status, 200);
  EXPECT_EQ(unchanged.body, same);
  EXPECT_EQ(unchanged.header["etag"], tag);
  EXPECT_TRUE(Versions().empty());

  RawAnswer changed = Post("/_/api/notes.html", R"({"title":"Bonjour","note":"kept  as   it is"})", false,
                           "If-Match: " + tag + "\r\n");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(ReadText(Site("notes.html")), Notes("Bonjour")) << "every byte but the value's as it was";
  EXPECT_EQ(changed.header["etag"], Tag(Notes("Bonjour")));
  const std::vector<std::string> kept = Versions();
  EXPECT_NE(std::find(kept.begin(), kept.end(), page), kept.end());
  EXPECT_EQ(Load("/notes.html").first, Tag(Notes("Bonjour")));

  // A page that is not UTF-8 is left as it is.
  const std::string latin = Notes("Caf\xE9");
  WriteText(Site("latin.html"), latin);
  RawAnswer enc = Post("/_/api/latin.html", same, false);
  EXPECT_EQ(enc.status, 400);
  EXPECT_TRUE(enc.body.starts_with(R"({"error":"Unsupported encoding","message":"latin.html is not UTF-8)")) << enc.body;
  EXPECT_EQ(ReadText(Site("latin.html")), latin);
}

TEST_F(ServedData, AVersionThatCannotBeKeptWritesNothing) {
  WriteText(Site(".corvanta/versions/notes"), "a file where the versions folder goes");
  RawAnswer a = Post("/_/api/notes.html", R"({"title":"Lost","note":"x"})", false);
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body,
            R"({"error":"Could not keep the current version","message":"The current version could not be stored in history, so nothing was written. Try again.","code":"backup-failed"})");
  EXPECT_EQ(ReadText(Site("notes.html")), Notes("Hello"));
}

// A list too long to match its rows by value is matched by position, and
// the write says so in the log.
TEST_F(ServedData, AListMatchedByPositionIsLogged) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"rows\":[\"li\",\".\"]}</script></head>\n<body><ul>";
  std::string data = "{\"rows\":[";
  for (int i = 0; i < 1001; i++) {
    page += fmt::format("<li>old {}</li>", i);
    data += fmt::format("{}\"new {}\"", i ? "," : "", i);
  }
  page += "</ul>\n</body></html>\n";
  data += "]}";
  WriteText(Site("long.html"), page);
  RawAnswer a = Post("/_/api/long.html", data, false, "If-Match: " + Tag(page) + "\r\n");
  ASSERT_EQ(a.status, 200) << a.body;
  auto line = host->WaitForLine("rows are too many to match by value");
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("Data write of long.html: list at rows: 1001 items and 1001 rows"), std::string::npos) << *line;
  const std::string now = ReadText(Site("long.html"));
  EXPECT_NE(now.find("<li>new 0</li><li>new 1</li>"), std::string::npos);
  EXPECT_NE(now.find("<li>new 1000</li></ul>"), std::string::npos);
}

// Headless chromium: the page reads its data and writes it back with its
// save token and the tag it read; the same tag again is stale.
TEST_F(ServedData, APageWritesItsDataFromTheBrowser) {
  auto node = base::LookPath("node");
  if (!node || !fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "node or chromium is not installed";
  base::ProcessOptions o;
  o.argv = {*node, FW_SOURCE_DIR "/tests/served_data/drive_data.mjs", Origin() + "/notes.html"};
  auto run = base::Run(o, "", std::chrono::seconds(180));
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_TRUE(run->status.ok()) << run->err << run->out;
  auto seen = json::Read(run->out);
  ASSERT_TRUE(seen && seen->IsObject()) << run->out << run->err;
  const json::Value& s = *seen;
  const std::string after = Notes("Hello from the page");
  EXPECT_EQ(*json::Write(s["read"]), R"({"title":"Hello","note":"kept  as   it is"})");
  EXPECT_EQ(s["readTag"].string(), Tag(Notes("Hello")));
  EXPECT_EQ(s["writeStatus"].IntOr(0), 200);
  EXPECT_EQ(*json::Write(s["write"]), R"({"title":"Hello from the page","note":"kept  as   it is"})");
  EXPECT_EQ(s["writeTag"].string(), Tag(after));
  EXPECT_EQ(s["staleStatus"].IntOr(0), 412);
  EXPECT_EQ(s["stale"]["error"].string(), "Precondition Failed");
  EXPECT_EQ(s["noToken"].IntOr(0), 403);
  EXPECT_EQ(ReadText(Site("notes.html")), after);
  const std::vector<std::string> kept = Versions();
  EXPECT_NE(std::find(kept.begin(), kept.end(), Notes("Hello")), kept.end());
}

}  // namespace
}  // namespace fernwick::testing
