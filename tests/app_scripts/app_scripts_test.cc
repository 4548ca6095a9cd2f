// Outside scripts' local copies as a browser meets them in the running
// program: /_/appscript/<key>.js on a single-file site and on a served
// folder, from an entry written by hand into the configuration folder, and
// saves on both roads that give every script tag back the address its page
// was written with.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>

#include <filesystem>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kOpenLine = "Opening in default browser: ";
constexpr std::string_view kURL = "https://cdn.example/x@1.2.3/x.js";
constexpr std::string_view kScript = "window.fromTheCopy = true;\n";
constexpr std::string_view kAuthoredTag = "<script src=\"https://cdn.example/x@1.2.3/x.js\" defer>";
// The page both roads save: the hosted page runtime and one outside script.
constexpr std::string_view kPage =
    "<!DOCTYPE html>\n<html><head><title>t</title>\n"
    "<script src=\"https://wispjs.fernwick.dev/v1/wisp.js\"></script>\n"
    "<script src=\"https://cdn.example/x@1.2.3/x.js\" defer></script>\n"
    "</head><body><p>a</p></body></html>\n";

std::string KeyOf(std::string_view address) { return base::HexEncode(base::Sha256(address).substr(0, 16)); }

std::string AttrIn(const std::string& page, const std::string& attr) {
  std::string value;
  RE2::PartialMatch(page, "<html[^>]*\\s" + attr + "=\"([^\"]*)\"", &value);
  return value;
}

// A core serving $H/notes as "notes" with one page opened from $H/docs on
// a site of its own, and the entry of kURL written by hand into its cache.
class AppScripts : public ::testing::Test {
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
    RecordOpens(f);
    WriteText(f.home + "/notes/a.html", kPage);
    doc = f.home + "/docs/page.html";
    WriteText(doc, kPage);
    key = KeyOf(kURL);
    WriteText(Cache(key + ".js"), kScript);
    WriteText(Cache(key + ".json"),
              fmt::format(R"({{"url":"{}","sha256":"{}"}})", kURL, base::Sha256Hex(kScript)));
    host = HostProcess::Start(f, {"--no-tray", doc});
    auto line = host->WaitForLine(std::string(kOpenLine));
    ASSERT_TRUE(line) << "the host opened nothing";
    const std::string rest = line->substr(line->find(kOpenLine) + kOpenLine.size() + std::string("http://").size());
    site = rest.substr(0, rest.find('/'));
    doc_target = rest.substr(rest.find('/'));
    ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}/notes", f.home)));
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Stop(SIGTERM), 0);
    }
  }
  std::string Cache(const std::string& name) const { return f.config_dir + "/apps/scripts/" + name; }
  std::string Notes() const { return fmt::format("notes.fernwick.localhost:{}", port); }
  std::string Copy() const { return "/_/appscript/" + key + ".js"; }
  // The marked tag a tab sends back for the outside script.
  std::string Projected() const {
    return fmt::format("<script src=\"{0}\" wisp-authored-url=\"{1}\" wisp-runtime-url=\"{0}\" wisp-url-attr=\"src\" defer>",
                       Copy(), kURL);
  }
  // The page as loaded in a tab (runtime projected, token in), with the
  // outside script's tag given as tag.
  std::string AsTabHasIt(const std::string& host_name, const std::string& target, const std::string& tag,
                         std::string* token, std::string* etag) {
    RawAnswer load = Request(port, host_name, target, "GET", "Sec-Fetch-Dest: document\r\n");
    EXPECT_EQ(load.status, 200) << load.body;
    *token = AttrIn(load.body, "savetoken");
    *etag = AttrIn(load.body, "documentetag");
    std::string page = load.body;
    const size_t at = page.find(kAuthoredTag);
    EXPECT_NE(at, std::string::npos) << page;
    if (at != std::string::npos) page.replace(at, kAuthoredTag.size(), tag);
    return page;
  }
  RawAnswer SavePage(const std::string& host_name, const std::string& token, const std::string& etag,
                     const std::string& body) {
    const std::string head = fmt::format(
        "POST /_/save/{} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nOrigin: http://{}\r\nSec-Fetch-Site: same-origin\r\n"
        "Content-Type: text/html; charset=utf-8\r\nIf-Match: {}\r\nContent-Length: {}\r\n\r\n",
        token, host_name, host_name, etag, body.size());
    return ParseAnswer(RawExchange(port, head + body));
  }

  HostFolders f;
  int port = 0;
  std::unique_ptr<HostProcess> host;
  std::string doc, site, doc_target, key;
};

TEST_F(AppScripts, BothServersAnswerTheCopyToTheirOwnPagesOnly) {
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& host_name : {site, Notes()}) {
    SCOPED_TRACE(host_name);
    const std::string origin = "http://" + host_name;
    std::string capitals = origin;
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // (A cross-site request is refused by the program before any site
    // sees it, with the same answer but none of the route's headers.)
    struct Case {
      const char* name;
      std::string extra;
      int status;
      bool by_route;
    } cases[] = {
        {"a script of the page", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: script\r\nOrigin: " + origin + "\r\n",
         200, true},
        {"typed in", "", 200, true},
        {"origin in capitals", "Origin: " + capitals + "\r\n", 200, true},
        {"cross-site", "Sec-Fetch-Site: cross-site\r\n", 403, false},
        {"two fetch sites", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: same-origin\r\n", 403, true},
        {"another host", "Origin: http://other.localhost:" + std::to_string(port) + "\r\n", 403, true},
    };
    for (const Case& c : cases) {
      for (const char* method : {"GET", "HEAD"}) {
        RawAnswer a = Request(port, host_name, Copy(), method, c.extra);
        EXPECT_EQ(a.status, c.status) << c.name << " " << method;
        EXPECT_EQ(a.header["cache-control"], c.by_route ? "no-store" : "") << c.name;
        EXPECT_EQ(a.header["x-content-type-options"], "nosniff") << c.name;
        const std::string body = c.status == 200 ? std::string(kScript) : "Forbidden\n";
        EXPECT_EQ(a.body, std::string(method) == "HEAD" ? "" : body) << c.name << " " << method;
        if (c.status == 200) {
          EXPECT_EQ(a.header["content-type"], "text/javascript; charset=utf-8");
        }
      }
    }
    for (const char* method : {"GET", "HEAD"}) {
      RawAnswer a = Request(port, host_name, "/_/appscript/" + upper + ".js", method);
      EXPECT_EQ(a.status, 404) << method;
      EXPECT_EQ(a.header["content-type"], "text/plain; charset=utf-8");
      EXPECT_EQ(a.body, std::string(method) == "HEAD" ? "" : "Not Found");
    }
  }
  // The copy edited on disk is no copy on either server.
  std::string edited(kScript);
  edited[0] = 'W';
  WriteText(Cache(key + ".js"), edited);
  for (const std::string& host_name : {site, Notes()}) {
    for (const char* method : {"GET", "HEAD"}) {
      RawAnswer a = Request(port, host_name, Copy(), method);
      EXPECT_EQ(a.status, 404) << host_name << " " << method;
      EXPECT_EQ(a.body, std::string(method) == "HEAD" ? "" : "Not Found") << host_name;
    }
  }
}

// A tab sends the page back with the outside script pointed at its copy
// (and the runtime at the site's own): the file keeps the authored tag.
TEST_F(AppScripts, SavesOnBothRoadsWriteTheAuthoredAddresses) {
  struct Road {
    std::string host, target, file;
  } roads[] = {{site, doc_target, doc}, {Notes(), "/a.html", f.home + "/notes/a.html"}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.host);
    const std::string unmarked = "<script src=\"" + Copy() + "\" defer>";
    const std::string unknown = "<script src=\"/_/appscript/" + KeyOf("https://cdn.example/none.js") + ".js\" defer>";
    struct Case {
      const char* name;
      std::string tag, want_tag;
    } cases[] = {
        {"marked, with the runtime's map", Projected(), std::string(kAuthoredTag)},
        {"unmarked copy", unmarked, std::string(kAuthoredTag)},
        {"unmarked copy without an entry", unknown, unknown},
    };
    for (const Case& c : cases) {
      std::string token, etag;
      const std::string sent = AsTabHasIt(road.host, road.target, c.tag, &token, &etag);
      ASSERT_FALSE(token.empty()) << c.name;
      if (c.tag == Projected()) {
        EXPECT_NE(sent.find("/_/wispjs/"), std::string::npos) << "the runtime was not projected: " << sent;
      }
      RawAnswer saved = SavePage(road.host, token, etag, sent);
      ASSERT_EQ(saved.status, 200) << c.name << ": " << saved.body;
      std::string want(kPage);
      want.replace(want.find(kAuthoredTag), kAuthoredTag.size(), c.want_tag);
      const std::string disk = ReadText(road.file);
      EXPECT_EQ(disk, want) << c.name;
      EXPECT_EQ(disk.find("wisp-"), std::string::npos) << c.name;
      // The next case starts from the authored page again.
      WriteText(road.file, kPage);
    }
  }
}

}  // namespace
}  // namespace fernwick::testing
