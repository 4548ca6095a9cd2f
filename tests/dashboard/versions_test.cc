// The versions of a recent document through the dashboard of the running
// program: pages of 50, restoring against the tag the person saw, copies.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lib/http/url.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kOpenLine = "Opening in default browser: ";

std::string Page(int n) {
  return fmt::format("<!DOCTYPE html><html><head><title>t</title></head><body><p>{}</p></body></html>", n);
}
std::string Attr(const std::string& page, const std::string& attr) {
  std::string value;
  RE2::PartialMatch(page, RE2("(?s)<html[^>]*\\s" + attr + "=\"([^\"]*)\""), &value);
  return value;
}
std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class VersionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
    RecordOpens(f);
    fs::create_directories(f.home + "/notes");
    doc = f.home + "/notes/page.html";
    std::ofstream(doc, std::ios::binary) << Page(0);
    host = HostProcess::Start(f, {"--no-tray", doc});
    auto line = host->WaitForLine(std::string(kOpenLine));
    ASSERT_TRUE(line);
    std::string url = line->substr(line->find(kOpenLine) + kOpenLine.size());
    std::string rest = url.substr(std::string("http://").size());
    site = rest.substr(0, rest.find('/'));
    RawAnswer page = Request(port, site, rest.substr(rest.find('/')), "GET", "Sec-Fetch-Dest: document\r\n");
    ASSERT_EQ(page.status, 200);
    token = Attr(page.body, "savetoken");
    etag = Attr(page.body, "documentetag");
    ASSERT_FALSE(token.empty());
    dash = fmt::format("fernwick.localhost:{}", port);
    RawAnswer typed = Request(port, dash, "/", "GET", "Sec-Fetch-Site: none\r\n");
    RawAnswer entered = Request(port, dash, typed.header["location"]);
    cookie = entered.header["set-cookie"].substr(0, entered.header["set-cookie"].find(';'));
    RawAnswer shell = Request(port, dash, "/", "GET", "Cookie: " + cookie + "\r\n");
    RE2::PartialMatch(shell.body, "name=\"workspace-token\" content=\"([^\"]+)\"", &page_token);
    ASSERT_EQ(page_token.size(), 43u);
  }
  void TearDown() override { EXPECT_EQ(host->Stop(SIGTERM), 0); }

  // Saves the page's n-th text; the new tag.
  std::string Save(int n) {
    std::string body = Page(n);
    std::string req = fmt::format(
        "POST /_/save/{} HTTP/1.1\r\nHost: {}\r\nSec-Fetch-Site: same-origin\r\nContent-Type: text/html\r\nIf-Match: "
        "{}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        token, site, etag, body.size(), body);
    RawAnswer a = ParseAnswer(RawExchange(port, req));
    EXPECT_EQ(a.status, 200) << a.body;
    auto v = json::Read(a.body);
    if (v) etag = std::string((*v)["etag"].StringOr(""));
    return etag;
  }
  RawAnswer Api(const std::string& method, const std::string& target, const std::string& extra = "",
                const std::string& body = "") {
    std::string req = fmt::format(
        "{} {} HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nX-Workspace-Token: {}\r\n{}Content-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        method, target, dash, cookie, page_token, extra, body.size(), body);
    return ParseAnswer(RawExchange(port, req));
  }
  std::string DocumentID() {
    auto v = json::Read(Api("GET", "/api/app/snapshot").body);
    if (!v) return "";
    for (const json::Value& d : (*v)["documents"].array()) {
      if (d["name"].StringOr("") == "page.html") return std::string(d["id"].StringOr(""));
    }
    return "";
  }
  // The versions listing once it holds at least n items and, when asked,
  // a next page (bounded wait: versions are published after the save).
  json::Value VersionsOnce(const std::string& id, size_t n, const std::string& query = "", bool with_next = false) {
    json::Value last;
    for (int i = 0; i < 200; ++i) {
      auto v = json::Read(Api("GET", "/api/app/documents/" + id + "/versions" + query).body);
      if (v) last = *v;
      if (v && (*v)["items"].size() >= n && (!with_next || (*v)["next"].IsString())) return *v;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
  }

  HostFolders f;
  int port = 0;
  std::string doc, site, token, etag, dash, cookie, page_token;
  std::unique_ptr<HostProcess> host;
};

TEST_F(VersionsTest, PagesRestoreAndCopy) {
  const std::string id = DocumentID();
  ASSERT_FALSE(id.empty());
  // The first save keeps the bytes it replaced: 50 saves, 51 versions.
  for (int n = 1; n <= 50; ++n) Save(n);
  json::Value first = VersionsOnce(id, 50, "", true);
  ASSERT_EQ(first["items"].size(), 50u);
  const std::string last_id(first["items"][49]["id"].StringOr(""));
  EXPECT_EQ(first["next"].StringOr(""), last_id);
  EXPECT_EQ(first["etag"].StringOr(""), etag);
  json::Value rest = VersionsOnce(id, 1, "?before=" + http::QueryEscape(last_id));
  EXPECT_EQ(rest["items"].size(), 1u);
  EXPECT_TRUE(rest["next"].IsNull());
  const std::string oldest(rest["items"][0]["id"].StringOr(""));
  RawAnswer text = Api("GET", "/api/app/documents/" + id + "/versions/" + oldest);
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.header["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(text.header["content-security-policy"], "sandbox");

  const std::string restore = "/api/app/documents/" + id + "/versions/" + oldest + "/restore";
  RawAnswer none = Api("POST", restore);
  EXPECT_EQ(none.status, 428);
  EXPECT_NE(none.body.find("\"code\":\"etag-required\""), std::string::npos);
  RawAnswer stale = Api("POST", restore, "If-Match: 0123456789abcdef\r\n");
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(stale.body,
            "{\"refusal\":{\"code\":\"stale\",\"field\":\"\",\"text\":\"This HTML file changed since you looked, so "
            "Fernwick didn't restore it.\"}}\n");
  // Names no version has, well formed or not, are missing.
  for (const std::string name : {"nope", "2001-01-01-00-00-00-000+0000.html"}) {
    RawAnswer unknown = Api("POST", "/api/app/documents/" + id + "/versions/" + name + "/restore", "If-Match: *\r\n");
    EXPECT_EQ(unknown.status, 404) << name << ": " << unknown.body;
    EXPECT_EQ(unknown.body, "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n") << name;
  }
  const std::string before = Slurp(doc);
  RawAnswer ok = Api("POST", restore, "If-Match: *\r\n");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_TRUE(RE2::FullMatch(ok.body, "\\{\"etag\":\"[0-9a-f]{16}\"\\}\n")) << ok.body;
  EXPECT_NE(Slurp(doc), before);
  EXPECT_NE(Slurp(doc).find("<p>0</p>"), std::string::npos) << Slurp(doc);

  const std::string copy = "/api/app/documents/" + id + "/versions/" + oldest + "/copy";
  EXPECT_EQ(Api("POST", copy, "Content-Type: application/json\r\n", R"({"name":"notes.txt"})").body,
            "{\"error\":\"That file name can't be used.\",\"reason\":\"bad-name\"}\n");
  RawAnswer taken = Api("POST", copy, "Content-Type: application/json\r\n", R"({"name":"page.html"})");
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.body, "{\"error\":\"A file with that name already exists.\",\"reason\":\"conflict\"}\n");
  RawAnswer made = Api("POST", copy, "Content-Type: application/json\r\n", R"({"name":"Old page.html"})");
  EXPECT_EQ(made.status, 200) << made.body;
  EXPECT_NE(Slurp(f.home + "/notes/Old page.html").find("<p>0</p>"), std::string::npos);
}

}  // namespace
}  // namespace fernwick::testing
