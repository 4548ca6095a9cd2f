// Served pages as curl meets them in the running program: a page load's
// entity tag and save token, every answer of the save route, and the meta
// route with and without the live-room service attached.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMismatch = R"({"msg":"Save token does not match this document.","msgType":"error"})";
constexpr size_t kLimit = 20971520;

std::string Tag(std::string_view bytes) { return base::Sha256Hex(bytes).substr(0, 16); }

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A core serving $H/notes as "notes".
class ServedPages : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {0},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{1}/notes"}}],
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{1}/notes", "serving": true}}]
}})",
                              port, f.home));
    WriteText(Notes("a.html"), kPage);
    WriteText(Notes("b.html"), "<html><body>b</body></html>");
  }
  void Start() {
    host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray"));
    ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}/notes", f.home)));
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Stop(SIGTERM), 0);
    }
  }
  std::string Notes(std::string_view rel = "") const { return f.home + "/notes/" + std::string(rel); }
  std::string Host() const { return fmt::format("notes.fernwick.localhost:{}", port); }
  std::string Origin() const { return "http://" + Host(); }

  // A page load as a browser tab makes it (extra: more header lines).
  RawAnswer Load(const std::string& target, const std::string& extra = "Sec-Fetch-Dest: document\r\n",
                 const std::string& method = "GET") {
    return Request(port, Host(), target, method, extra);
  }
  // The save token a page load carries, or empty.
  static std::string TokenIn(const std::string& page) {
    std::string token;
    RE2::PartialMatch(page, R"re(savetoken="([0-9a-f]+)")re", &token);
    return token;
  }
  static std::string TagIn(const std::string& page) {
    std::string tag;
    RE2::PartialMatch(page, R"re(documentetag="([0-9a-f]+)")re", &tag);
    return tag;
  }
  // A save as the page's script sends it (extra: more header lines).
  RawAnswer Post(const std::string& target, const std::string& body, const std::string& extra = "") {
    const std::string head = fmt::format(
        "POST {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nOrigin: {}\r\nSec-Fetch-Site: same-origin\r\n"
        "{}{}Content-Length: {}\r\n\r\n",
        target, Host(), Origin(),
        extra.find("Content-Type:") == std::string::npos ? "Content-Type: text/html; charset=utf-8\r\n" : "", extra,
        body.size());
    return ParseAnswer(RawExchange(port, head + body));
  }

  // What a page load carries first while offline copies are on (the default).
  static constexpr std::string_view kBootTag = "<script src=\"/_/offline/boot.js\"></script>";
  static constexpr std::string_view kPage = "<!doctype html>\n<html lang=\"en\"><body><p>a</p></body></html>\n";
  HostFolders f;
  int port = 0;
  std::unique_ptr<HostProcess> host;
};

TEST_F(ServedPages, PageLoadsCarryTheirTagAndToken) {
  WriteText(Notes("bom.html"), "\xEF\xBB\xBF<html DocumentEtag='x' lang=en><p>b</p></html>");
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string tag = Tag(kPage);

  RawAnswer page = Load("/a.html");
  ASSERT_EQ(page.status, 200);
  const std::string token = TokenIn(page.body);
  ASSERT_EQ(token.size(), 64u) << page.body;
  EXPECT_EQ(page.body, fmt::format("<!doctype html>\n<html documentetag=\"{0}\" savetoken=\"{1}\" fernwicktoken=\"{1}\" "
                                   "lang=\"en\">{2}<body><p>a</p></body></html>\n",
                                   tag, token, kBootTag));
  EXPECT_EQ(page.header["vary"], "Wisp-Source");
  EXPECT_EQ(page.header["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(TokenIn(Load("/a.html", "").body), token) << "no Sec-Fetch-Dest is a document load too";

  RawAnswer source = Load("/a.html", "Sec-Fetch-Dest: document\r\nWisp-Source: 1\r\n");
  EXPECT_EQ(source.body, fmt::format("<!doctype html>\n<html documentetag=\"{}\" lang=\"en\"><body><p>a</p></body></html>\n", tag));
  EXPECT_EQ(source.header["vary"], "Wisp-Source");

  RawAnswer frame = Load("/a.html", "Sec-Fetch-Dest: iframe\r\n");
  EXPECT_EQ(TagIn(frame.body), tag);
  EXPECT_EQ(TokenIn(frame.body), "");

  // HEAD makes no token: its length is that of the page without one (the
  // offline boot tag in).
  RawAnswer head = Load("/b.html", "Sec-Fetch-Dest: document\r\n", "HEAD");
  RawAnswer b_source = Load("/b.html", "Wisp-Source: 1\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header["content-length"], std::to_string(b_source.body.size() + kBootTag.size()));
  EXPECT_EQ(head.body, "");

  const std::string bom_file = ReadText(Notes("bom.html"));
  RawAnswer bom = Load("/bom.html");
  const std::string bom_token = TokenIn(bom.body);
  EXPECT_EQ(bom.body, fmt::format("\xEF\xBB\xBF<html documentetag=\"{0}\" savetoken=\"{1}\" fernwicktoken=\"{1}\" "
                                  "lang=en>{2}<p>b</p></html>",
                                  Tag(bom_file), bom_token, kBootTag));
}

TEST_F(ServedPages, TheSaveRouteAnswersEveryCase) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string tag = Tag(kPage);
  const std::string token = TokenIn(Load("/a.html").body);
  const std::string b_token = TokenIn(Load("/b.html").body);
  ASSERT_FALSE(token.empty());
  const std::string save = "/_/save/" + token;
  const std::string next = "<!doctype html>\n<html lang=\"en\"><body><p>a2</p></body></html>\n";

  // Size first: the limit passes to the token check, one more is 413.
  std::string at_limit(kLimit, 'x');
  EXPECT_EQ(Post("/_/save", at_limit).body, kMismatch);
  for (const std::string& target : {std::string("/_/save"), save}) {
    RawAnswer big = Post(target, at_limit + "x");
    EXPECT_EQ(big.status, 413) << target;
    EXPECT_EQ(big.header["content-security-policy"], "default-src 'none'; frame-ancestors 'none'");
    EXPECT_EQ(big.body.size(), 144u);
    EXPECT_NE(big.body.find("<pre>Payload Too Large</pre>"), std::string::npos);
  }
  at_limit.clear();

  struct Refusal {
    std::string name, target, body, extra;
    int status;
    std::string answer;
  } refusals[] = {
      {"no token", "/_/save", next, "", 403, std::string(kMismatch)},
      {"unknown token", "/_/save/" + std::string(64, 'f'), next, "", 403, std::string(kMismatch)},
      {"header unlike the path", save, next, "Save-Token: " + b_token + "\r\n", 403, std::string(kMismatch)},
      {"another page's address", save, next, "Document-URL: " + Origin() + "/b.html\r\n", 403, std::string(kMismatch)},
      {"json", save, "{}", "Content-Type: application/json\r\n", 415,
       R"({"msg":"/_/save takes the document as text, not JSON.","msgType":"error","code":"unsupported-type"})"},
      {"byte-order mark", save, "\xEF\xBB\xBF" + next, "", 422,
       R"({"msg":"Not a complete HTML document with a top-level <html> element.","msgType":"error","code":"invalid-document"})"},
      {"not utf-8", save, "<html><p>caf\xE9</p></html>", "", 422,
       R"({"msg":"The page is not valid UTF-8, so it was not saved.","msgType":"error","code":"invalid-document"})"},
      {"empty if-match", save, next, "If-Match: \r\n", 412,
       fmt::format(R"({{"msg":"a.html changed since you last loaded it. Your version was not saved.","msgType":"error","code":"conflict","etag":"{}"}})",
                   tag)},
  };
  for (const Refusal& c : refusals) {
    RawAnswer a = Post(c.target, c.body, c.extra);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.answer) << c.name;
    EXPECT_EQ(ReadText(Notes("a.html")), kPage) << c.name;
  }
  EXPECT_EQ(Files(Notes(".corvanta/versions/a")).size(), 0u);

  // Tab 1 saves what it typed, as served (token, tag, boot script, banner).
  const std::string typed = fmt::format(
      "<!doctype html>\n<html documentetag=\"{0}\" savetoken=\"{1}\" fernwicktoken=\"{1}\" lang=\"en\"><head>"
      "<script src=\"/_/offline/boot.js\"></script></head><body><p>a2</p><!--fernwick-banner--><div>b</div>"
      "<!--/fernwick-banner--></body></html>\n",
      tag, token);
  const std::string stored = "<!doctype html>\n<html lang=\"en\"><head></head><body><p>a2</p></body></html>\n";
  RawAnswer saved = Post(save, typed,
                         fmt::format("If-Match: \"{}\"\r\nSave-ID: s1\r\nDocument-URL: {}/a.html\r\n"
                                     "Prefer: return=representation\r\n",
                                     tag, Origin()));
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, fmt::format(R"({{"msg":"Saved","msgType":"success","etag":"{}","saveId":"s1","html":{}}})",
                                    Tag(stored), "\"<!doctype html>\\n<html lang=\\\"en\\\"><head></head><body><p>a2</p></body></html>\\n\""));
  EXPECT_EQ(ReadText(Notes("a.html")), stored);
  bool kept = false;
  for (const std::string& v : Files(Notes(".corvanta/versions/a")))
    kept = kept || ReadText(Notes(".corvanta/versions/a/" + v)) == kPage;
  EXPECT_TRUE(kept) << "the replaced bytes are a version";

  // Tab 2 loaded the old page; its save conflicts with tab 1's.
  RawAnswer stale = Post("/_/save", next, fmt::format("Save-Token: {}\r\nIf-Match: {}\r\n", token, tag));
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(stale.body,
            fmt::format(R"({{"msg":"a.html changed since you last loaded it. Your version was not saved.","msgType":"error","code":"conflict","etag":"{}","changedBy":"another-tab","saveId":"s1"}})",
                        Tag(stored)));
  // Without If-Match a save is not judged; only the exact Prefer adds "html".
  RawAnswer plain = Post(save, next, "Prefer: return=minimal\r\n");
  EXPECT_EQ(plain.body, fmt::format(R"({{"msg":"Saved","msgType":"success","etag":"{}"}})", Tag(next)));

  // A page changed outside after the last save is judged as it is now, not
  // as that save left it.
  const std::string outside = "<html><p>edited elsewhere</p></html>\n";
  WriteText(Notes("a.html"), outside);
  RawAnswer behind = Post(save, next, fmt::format("If-Match: {}\r\n", Tag(next)));
  EXPECT_EQ(behind.status, 412);
  EXPECT_NE(behind.body.find(fmt::format(R"("etag":"{}")", Tag(outside))), std::string::npos) << behind.body;
  EXPECT_EQ(ReadText(Notes("a.html")), outside);
  // A file changed outside since it was seen is saved over, its bytes kept.
  EXPECT_EQ(Post(save, next).status, 200);
  EXPECT_EQ(ReadText(Notes("a.html")), next);
  bool outside_kept = false;
  for (const std::string& v : Files(Notes(".corvanta/versions/a")))
    outside_kept = outside_kept || ReadText(Notes(".corvanta/versions/a/" + v)) == outside;
  EXPECT_TRUE(outside_kept);

  // A page whose file was deleted after it was loaded never re-creates it.
  fs::remove(Notes("a.html"));
  RawAnswer gone = Post(save, next);
  EXPECT_EQ(gone.status, 409);
  EXPECT_EQ(gone.body,
            R"({"msg":"This file has been moved or deleted. Please refresh the page.","msgType":"error","code":"moved-or-deleted"})");
  EXPECT_FALSE(fs::exists(Notes("a.html")));
}

TEST_F(ServedPages, PageStateIsPartOfTheTag) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string token = TokenIn(Load("/b.html").body);
  const std::string live = "<script type=\"application/json\" wisp=\"live\" merge=\"blockeditor\">"
                           "{\"v\":1,\"y\":{\"doc\":\"AAE=\"}}</script>";
  const std::string page = "<!doctype html>\n<html><body>\n" + live +
                           "\n<article data-blockeditor data-rev=\"7\"><p>hi</p></article>\n</body></html>\n";
  ASSERT_EQ(Post("/_/save/" + token, page).status, 200);
  ASSERT_TRUE(fs::exists(Notes(".corvanta/blockeditor-state/b.html.json")));
  const std::string file = ReadText(Notes("b.html"));
  EXPECT_EQ(file.find("wisp=\"live\""), std::string::npos) << "the live script is kept beside the file";

  RawAnswer load = Load("/b.html");
  const std::string tag = TagIn(load.body);
  EXPECT_NE(tag, Tag(file));
  EXPECT_NE(load.body.find("wisp=\"live\""), std::string::npos) << load.body;
  RawAnswer again = Post("/_/save/" + token, page, fmt::format("If-Match: {}\r\n", tag));
  EXPECT_EQ(again.status, 200) << again.body;
}

TEST_F(ServedPages, MetaAnswersTheProtocolAndTheDocument) {
  ASSERT_NO_FATAL_FAILURE(Start());
  constexpr std::string_view kAlone =
      R"({"spec":1,"extensions":["blockeditor","blockeditor-awareness-v1","blockeditor-format-v1","blockeditor-recovery-v1","conditional","data-guard-v1","data-guard-v2","data-read","data-write","people","receipts","record-awareness-v1","sync","sync-worker","unsaved-report-v1","upload","wire"]})";
  RawAnswer bare = Request(port, Host(), "/_/meta");
  EXPECT_EQ(bare.status, 200);
  EXPECT_EQ(bare.body, kAlone);
  EXPECT_EQ(bare.header["content-type"], "application/json; charset=utf-8");

  // The document's facts end with what the folder's helper bus offers it.
  const std::string token = TokenIn(Load("/a.html").body);
  RawAnswer meta = Request(port, Host(), "/_/meta/" + token);
  EXPECT_EQ(meta.status, 200);
  EXPECT_EQ(meta.header["cache-control"], "private, no-store");
  const std::string doc = fmt::format(
      R"({{"writable":true,"maxBytes":20971520,"versions":true,"upload":{{"allowed":true,"maxBytes":26214400,"access":"local"}},"etag":"{0}","blockeditorState":{{"href":"/_/blockeditor-state/{1}"}},"dataGuard":{{"href":"/_/data-loss/{1}"}},"wireBudgetMs":300000,"helpers":[{{"name":"ai-edit","state":"ready","sessions":true}},{{"name":"blockeditor-tool","state":"ready"}}]}})",
      Tag(kPage), token);
  EXPECT_EQ(meta.body, std::string(kAlone.substr(0, kAlone.size() - 1)) + R"(,"people":{"me":null},"document":)" +
                           doc + "}");

  // A page of another origin learns the facts but not the people.
  RawAnswer foreign = Request(port, Host(), "/_/meta/" + token, "GET", "Origin: http://example.com\r\n");
  EXPECT_EQ(foreign.body.find("\"people\":"), std::string::npos) << foreign.body;
  EXPECT_NE(foreign.body.find("\"document\""), std::string::npos);

  struct Case {
    std::string name, target, extra;
    int status;
    std::string body;
  } cases[] = {
      {"unknown token", "/_/meta/" + std::string(64, 'e'), "", 401, R"({"error":"invalid token"})"},
      {"another page", "/_/meta/" + token, "Document-URL: /b.html\r\n", 403,
       R"({"error":"Save token does not match this document."})"},
      {"another origin", "/_/meta/" + token, "Document-URL: http://example.com/a.html\r\n", 403,
       R"({"error":"Save token does not match this document."})"},
  };
  for (const Case& c : cases) {
    RawAnswer a = Request(port, Host(), c.target, "GET", c.extra);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.body) << c.name;
  }
  // Without a token the page address names the document.
  RawAnswer by_url = Request(port, Host(), "/_/meta", "GET", "Document-URL: /a.html?x#y\r\n");
  EXPECT_NE(by_url.body.find(R"("blockeditorState":{"href":"/_/blockeditor-state"})"), std::string::npos)
      << by_url.body;
}

TEST_F(ServedPages, MetaListsTheServiceExtensionsWhileItIsAttached) {
  std::string node = "/usr/bin/node";
  if (!fs::exists(node)) GTEST_SKIP() << "node is not installed";
  f.extra_env["FERNWICK_SERVICE_CMD"] = node + " " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(host->WaitForLine("service: service fake: attached"));
  auto meta = json::Read(Request(port, Host(), "/_/meta").body);
  ASSERT_TRUE(meta);
  std::vector<std::string> names;
  for (const json::Value& v : (*meta)["extensions"].array()) names.push_back(v.string());
  EXPECT_EQ(names.size(), 23u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (std::string_view want : {"live-data", "presence", "scoped-stylesheet", "data-guard-v2", "unsaved-report-v1"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
}

// Headless chromium types into an autosave page of the folder that loads the
// runtime by its hosted address: the save carries the served tag, the old
// bytes become a version, and a tab loaded before is refused as stale.
TEST_F(ServedPages, ARuntimePageSavesFromTheBrowser) {
  auto node = base::LookPath("node");
  if (!node || !fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "node or chromium is not installed";
  const std::string page = R"(<!DOCTYPE html>
<html autosave><head><title>note</title>
<script src="https://wispjs.fernwick.dev/v1/wisp.js"></script></head>
<body><div id="note" contenteditable>start</div>
</body></html>
)";
  WriteText(Notes("a.html"), page);
  ASSERT_NO_FATAL_FAILURE(Start());
  base::ProcessOptions o;
  o.argv = {*node, FW_SOURCE_DIR "/tests/served_pages/drive_tabs.mjs", Origin() + "/a.html", Notes("a.html")};
  auto run = base::Run(o, "", std::chrono::seconds(180));
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_TRUE(run->status.ok()) << run->err << run->out;
  auto seen = json::Read(run->out);
  ASSERT_TRUE(seen && seen->IsObject()) << run->out << run->err;
  const json::Value& s = *seen;
  EXPECT_EQ(s["servedTag"].string(), Tag(page));
  EXPECT_EQ(s["saveHeaders"]["if-match"].string(), Tag(page));
  EXPECT_EQ(s["saveStatus"].IntOr(0), 200);
  EXPECT_EQ(s["flushA"].string(), "ok");
  EXPECT_EQ(s["staleBanner"].string(), "a.html changed since you last loaded it. Your version was not saved.");
  const std::string disk = s["disk"].string();
  EXPECT_NE(disk.find("start from A</div>"), std::string::npos) << disk;
  EXPECT_EQ(disk.find("from B"), std::string::npos) << disk;
  EXPECT_NE(disk.find(R"(<script src="https://wispjs.fernwick.dev/v1/wisp.js"></script>)"), std::string::npos) << disk;
  for (const char* absent :
       {"/_/wispjs/", "wisp-runtime-map", "wisp-runtime-ready", "defer", "blocking", "savetoken", "documentetag",
        "wisp-save-banner"})
    EXPECT_EQ(disk.find(absent), std::string::npos) << absent << "\n" << disk;
  bool kept = false;
  for (const std::string& v : Files(Notes(".corvanta/versions/a")))
    kept = kept || ReadText(Notes(".corvanta/versions/a/" + v)) == page;
  EXPECT_TRUE(kept) << "the page as loaded is a version";
}

}  // namespace
}  // namespace fernwick::testing
