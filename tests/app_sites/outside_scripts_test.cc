// Outside scripts of installed apps' pages in the built core, against an
// https host at a public address of a network namespace of its own (its
// certificate authority trusted by the core): the page served with a local
// copy, the copy answered, a save that keeps the authored address, and
// hosts the core must not fetch from.
#include <gtest/gtest.h>
#include <signal.h>


#include <fmt/format.h>

#include "core/program/script_fixes/script_host_testing.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "tests/app_sites/app_fixture.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

using scriptfix::testing::ScriptHost;

constexpr char kScriptsApp[] = "0123456789abcdef";
constexpr char kStrangerApp[] = "fedcba9876543210";

std::string CacheKeyOf(std::string_view address) { return base::HexEncode(base::Sha256(address).substr(0, 16)); }

std::string ScriptPage(const std::string& src) {
  return "<!doctype html><html><head><title>Todo</title>\n<script src=\"" + src +
         "\"></script>\n</head><body><p>a</p></body></html>\n";
}

std::string HtmlAttr(const std::string& page, const std::string& attr) {
  const size_t tag = page.find("<html");
  const size_t end = tag == std::string::npos ? tag : page.find('>', tag);
  if (end == std::string::npos) return "";
  const std::string_view open = std::string_view(page).substr(tag, end - tag);
  for (size_t at = open.find(attr + "=\""); at != std::string_view::npos; at = open.find(attr + "=\"", at + 1)) {
    if (at == 0 || (open[at - 1] != ' ' && open[at - 1] != '\n' && open[at - 1] != '\t')) continue;
    const size_t from = at + attr.size() + 2, to = open.find('"', from);
    if (to != std::string_view::npos) return std::string(open.substr(from, to - from));
  }
  return "";
}

class OutsideScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = ScriptHost::PublicUnavailable(); !why.empty()) GTEST_SKIP() << why;
    std::filesystem::create_directories(f.root + "/public");
    auto h = ScriptHost::StartPublic(f.root + "/public");
    ASSERT_TRUE(h) << h.error().message();
    host = std::move(*h);
    // A second host on this computer's loopback, which the core must never reach.
    std::filesystem::create_directories(f.root + "/local");
    auto l = ScriptHost::Start(f.root + "/local", "127.0.0.1");
    ASSERT_TRUE(l) << l.error().message();
    local = std::move(*l);
    f.extra_env["SSL_CERT_FILE"] = host->ca_file();
    script = host->URL("/x@1.2.3/x.js");
    ASSERT_TRUE(host->Route("/x@1.2.3/x.js", R"({"body":"window.fromTheCopy = true;\n"})"));
  }
  void TearDown() override {
    if (core.host) { EXPECT_EQ(core.host->Stop(SIGTERM), 0); }
  }
  RawAnswer Load(const std::string& id, const std::string& rel) {
    // As the app's window loads it: with its window key.
    return Request(core.port, core.Host(StoredAddress(f, id)), rel, "GET",
                   "Sec-Fetch-Dest: document\r\nCookie: wisp-window=" + WindowKeyOf(f, id) + "\r\n");
  }

  HostFolders f;
  std::unique_ptr<ScriptHost> host, local;
  std::string script;
  AppCore core;
};

TEST_F(OutsideScripts, AnAppPageRunsOnItsLocalCopy) {
  WriteFile(f.home + "/notes/todo.html", ScriptPage(script));
  WriteFile(f.home + "/kept/page.html", ScriptPage(script));
  SeedApps(f, {{kScriptsApp, "Todo", f.home + "/notes/todo.html"},
               {kStrangerApp, "Kept", f.home + "/kept/page.html", "", "elsewhere"}});
  core = StartAppCore(f);
  const std::string key = CacheKeyOf(script), copy = "/_/appscript/" + key + ".js";
  const std::string projected = fmt::format(
      "<script src=\"{0}\" wisp-authored-url=\"{1}\" wisp-runtime-url=\"{0}\" wisp-url-attr=\"src\">", copy, script);
  RawAnswer page = Load(kScriptsApp, "/notes/todo.html");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find(projected), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("<script src=\"" + script + "\">"), std::string::npos);
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 1u);
  const std::string app_host = core.Host(StoredAddress(f, kScriptsApp));
  RawAnswer copied = Request(core.port, app_host, copy, "GET", "Sec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(copied.status, 200);
  EXPECT_EQ(copied.body, "window.fromTheCopy = true;\n");
  EXPECT_EQ(Slurp(f.config_dir + "/apps/scripts/" + key + ".js"), "window.fromTheCopy = true;\n");

  // The page saved back as the tab has it keeps the authored tag.
  const std::string token = HtmlAttr(page.body, "savetoken"), etag = HtmlAttr(page.body, "documentetag");
  ASSERT_FALSE(token.empty()) << page.body;
  std::string body = page.body;
  body.replace(body.find("<p>a</p>"), 8, "<p>b</p>");
  const std::string head = fmt::format(
      "POST /_/save/{} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nOrigin: http://{}\r\nSec-Fetch-Site: same-origin\r\n"
      "Content-Type: text/html; charset=utf-8\r\nIf-Match: {}\r\nContent-Length: {}\r\n\r\n",
      token, app_host, app_host, etag, body.size());
  RawAnswer saved = ParseAnswer(RawExchange(core.port, head + body));
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string on_disk = Slurp(f.home + "/notes/todo.html");
  EXPECT_NE(on_disk.find("<script src=\"" + script + "\"></script>"), std::string::npos) << on_disk;
  EXPECT_EQ(on_disk.find("/_/appscript/"), std::string::npos) << on_disk;
  EXPECT_NE(on_disk.find("<p>b</p>"), std::string::npos);

  // A stranger's app (an owner from elsewhere whose code reaches nowhere)
  // is served as written.
  RawAnswer stranger = Load(kStrangerApp, "/kept/page.html");
  ASSERT_EQ(stranger.status, 200) << stranger.body;
  EXPECT_NE(stranger.body.find("<script src=\"" + script + "\"></script>"), std::string::npos) << stranger.body;
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 1u);
}

TEST_F(OutsideScripts, NothingIsFetchedFromThisComputerOrThroughARedirectToIt) {
  ASSERT_TRUE(local->Route("/x.js", R"({"body":"local();"})"));
  const std::string on_loopback = local->URL("/x.js");
  ASSERT_TRUE(host->Route("/away.js", R"({"status":302,"headers":{"Location":")" + on_loopback + R"("}})"));
  ASSERT_TRUE(host->Route("/private.js", R"({"status":302,"headers":{"Location":"https://10.9.8.7/x.js"}})"));
  const std::string away = host->URL("/away.js"), priv = host->URL("/private.js");
  WriteFile(f.home + "/notes/todo.html", ScriptPage(on_loopback) + ScriptPage(away) + ScriptPage(priv));
  SeedApps(f, {{kScriptsApp, "Todo", f.home + "/notes/todo.html"}});
  core = StartAppCore(f);
  RawAnswer page = Load(kScriptsApp, "/notes/todo.html");
  ASSERT_EQ(page.status, 200) << page.body;
  for (const std::string& src : {on_loopback, away, priv})
    EXPECT_NE(page.body.find("<script src=\"" + src + "\"></script>"), std::string::npos) << src << "\n" << page.body;
  EXPECT_EQ(page.body.find("/_/appscript/"), std::string::npos);
  EXPECT_EQ(local->Log(), "");
  EXPECT_EQ(host->Requests("/away.js"), 1u);
  EXPECT_EQ(host->Requests("/private.js"), 1u);
  EXPECT_FALSE(std::filesystem::exists(f.config_dir + "/apps/scripts/" + CacheKeyOf(away) + ".js"));
}

TEST_F(OutsideScripts, AnAppInAServedFolderRunsOnItsLocalCopyToo) {
  WriteFile(f.home + "/shelf/tools/app.html", ScriptPage(script));
  SeedApps(f, {{kScriptsApp, "Tool", f.home + "/shelf/tools/app.html"}});
  core = StartAppCore(f);
  RunOutput served = RunFernwick(f, {"serve", f.home + "/shelf", "--name", "shelf"});
  ASSERT_EQ(served.code, 0) << served.out << served.err;
  RawAnswer page = Load(kScriptsApp, "/tools/app.html");
  ASSERT_EQ(page.status, 200) << page.body;
  const std::string copy = "/_/appscript/" + CacheKeyOf(script) + ".js";
  EXPECT_NE(page.body.find("<script src=\"" + copy + "\" wisp-authored-url=\"" + script + "\""), std::string::npos)
      << page.body;
  RawAnswer copied = Request(core.port, core.Host(StoredAddress(f, kScriptsApp)), copy, "GET",
                             "Sec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(copied.status, 200);
  EXPECT_EQ(copied.body, "window.fromTheCopy = true;\n");
}

}  // namespace
}  // namespace fernwick::testing
