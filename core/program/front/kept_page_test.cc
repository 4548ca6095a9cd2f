// The Recovered changes page through the host router on a real loopback
// port: opened from its one-time link in headless chromium, then its
// tickets, sessions, form checks and actions through raw requests.
#include "core/program/front/kept_page.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/system/config/config.h"
#include "core/program/front/router.h"
#include "core/program/sites/sites.h"
#include "core/program/app_state/test_config.h"
#include "core/pages/live_sync/livesync.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/pages/server/server.h"
#include "core/pages/session/manager.h"
#include "core/pages/server/test_support.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/process.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"
#include "lib/http/url.h"

namespace fernwick::host {

using flows::Route;
using hoststate::App;
using hoststate::LoadTestRuntime;
using hoststate::Runtime;

namespace {
namespace fs = std::filesystem;
using server::testing::RawRequest;
using server::testing::RawResponse;

const std::string kOne = "<!DOCTYPE html><html><body><p>one</p></body></html>";
const std::string kTwo = "<!DOCTYPE html><html><body><p>two</p></body></html>";
const std::string kExpired = "This link has expired. Open Recovered changes again from the Fernwick menu.";

class KeptPage : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-kept-XXXXXX";
    root = fs::canonical(mkdtemp(tmpl)).string();
    ASSERT_TRUE(LoadTestRuntime(rt, root));
    home = rt.home;
    rt.open_kept_url = [this](const std::string& url) {
      opened.push_back(url);
      return base::Ok();
    };
    rt.reveal = [this](const std::string& path) {
      revealed.push_back(path);
      return base::Ok();
    };
    a.rt = &rt;
    auto l = http::ListenTCP("127.0.0.1", 0);
    ASSERT_TRUE(l);
    port = http::ListenerPort(**l);
    rt.port = port;
    http::ServerOptions opts;
    opts.handler = HostRouter(a);
    http_server = std::make_unique<http::Server>(opts);
    http_server->Serve(*l);
  }
  void TearDown() override {
    http_server->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    for (const auto& s : a.sites) s->Close();
    unsetenv("FERNWICK_CONFIG_BASE");
    unsetenv("FERNWICK_APP_DATA_DIR");
    fs::remove_all(root);
  }

  // Opens home/notes/plan.html, saves it once as a program would, and
  // restores the replaced version through the page's route: the bytes the
  // restore replaced become a kept copy.
  void KeepOneCopy() {
    doc = home + "/notes/plan.html";
    std::ofstream(doc, std::ios::binary) << kOne;
    auto routed = Route(a, doc, server::session::ViaOpened);
    ASSERT_TRUE(routed);
    auto saved = routed->site->srv->programs().SaveDocument(doc, {kTwo, specwire::Etag(kOne), "", {}});
    ASSERT_TRUE(saved) << saved.error().err.message();
    auto file = routed->site->sessions->LookupByPath(doc);
    RawResponse restored = RawRequest(port, "POST", "/_/restore/" + file->Token() + "/" + saved->replaced,
                                      {{"Host", routed->site->host}, {"Sec-Fetch-Site", "same-origin"}});
    ASSERT_EQ(restored.status, 200) << restored.body;
    key = file->HistoryKey();
  }
  std::string Loopback() const { return fmt::format("127.0.0.1:{}", port); }
  RawResponse Get(const std::string& target, const std::string& cookie = "") {
    std::vector<std::pair<std::string, std::string>> h{{"Host", Loopback()}};
    if (!cookie.empty()) h.push_back({"Cookie", std::string(kKeptCookie) + "=" + cookie});
    return RawRequest(port, "GET", target, h);
  }
  RawResponse Act(const std::string& cookie, const std::string& body, const std::string& origin = "") {
    return RawRequest(port, "POST", "/recovered/action",
                      {{"Host", Loopback()},
                       {"Origin", origin.empty() ? "http://" + Loopback() : origin},
                       {"Sec-Fetch-Site", "same-origin"},
                       {"Content-Type", "application/x-www-form-urlencoded"},
                       {"Cookie", std::string(kKeptCookie) + "=" + cookie}},
                      body);
  }
  // Opens a fresh link and signs in: the session id.
  std::string SignIn() {
    OpenKeptPage(a);
    EXPECT_FALSE(opened.empty());
    RawResponse r = Get(opened.back().substr(opened.back().find("/recovered")));
    std::string id;
    RE2::FullMatch(r.headers["set-cookie"], "fernwick_kept=([0-9a-f]{64}); Path=/recovered; HttpOnly; SameSite=Strict",
                   &id);
    EXPECT_EQ(r.status, 303);
    return id;
  }
  static std::string CSRF(const std::string& page) {
    std::string token;
    RE2::PartialMatch(page, "name=\"csrf\" value=\"([0-9a-f]{64})\"", &token);
    return token;
  }
  size_t KeptCount() {
    size_t n = 0;
    auto kept = rt.versions->ListKept();
    EXPECT_TRUE(kept) << kept.error().message();
    if (kept)
      for (const auto& h : *kept) n += h.entries.size();
    return n;
  }

  std::string root, home, doc, key;
  Runtime rt;
  App a;
  int port = 0;
  std::unique_ptr<http::Server> http_server;
  std::vector<std::string> opened, revealed;
};

TEST_F(KeptPage, ChromiumOpensTheOneTimeLinkAndListsTheCopy) {
  KeepOneCopy();
  OpenKeptPage(a);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_TRUE(RE2::FullMatch(opened[0], fmt::format("http://127\\.0\\.0\\.1:{}/recovered/open\\?t=[0-9a-f]{{64}}", port)))
      << opened[0];
  auto chromium = base::LookPath("chromium");
  ASSERT_TRUE(chromium) << "chromium is not installed (scripts/setup installs it)";
  base::ScopedTempDir profile("fw-chromium-");
  base::ProcessOptions o;
  o.argv = {*chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-dev-shm-usage", "--user-data-dir=" + profile.path(), "--dump-dom", opened[0]};
  auto run = base::Run(o, "", std::chrono::seconds(90));
  ASSERT_TRUE(run) << run.error().message();
  const std::string& dom = run->out;
  EXPECT_NE(dom.find("<h1>Recovered changes</h1>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("~/notes/plan.html"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<h2>plan.html</h2>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("1 recovered change · 0 KB"), std::string::npos) << dom;
  EXPECT_NE(dom.find(">Show in your file manager</button>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("Delete this recovered change…"), std::string::npos) << dom;
  EXPECT_EQ(dom.find(kExpired), std::string::npos) << dom;
}

TEST_F(KeptPage, TicketsSessionsFormChecksAndDelete) {
  KeepOneCopy();
  ASSERT_EQ(KeptCount(), 1u);
  OpenKeptPage(a);
  const std::string target = opened.back().substr(opened.back().find("/recovered"));
  // A link followed from another site does not redeem, and spends nothing.
  RawResponse cross = RawRequest(port, "GET", target, {{"Host", Loopback()}, {"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(cross.status, 403);
  RawResponse open = Get(target);
  ASSERT_EQ(open.status, 303) << open.body;
  EXPECT_EQ(open.headers["location"], "/recovered");
  std::string id;
  ASSERT_TRUE(RE2::FullMatch(open.headers["set-cookie"],
                             "fernwick_kept=([0-9a-f]{64}); Path=/recovered; HttpOnly; SameSite=Strict", &id))
      << open.headers["set-cookie"];

  // The ticket again, and no cookie: the expired-link page with a new nonce each time.
  std::string nonces[2];
  int i = 0;
  for (RawResponse r : {Get(target), Get("/recovered")}) {
    EXPECT_EQ(r.status, 403);
    EXPECT_NE(r.body.find(kExpired), std::string::npos) << r.body;
    EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
    ASSERT_TRUE(RE2::FullMatch(r.headers["content-security-policy"],
                               "default-src 'none'; style-src 'nonce-([0-9a-f]{64})'; form-action 'self'; "
                               "frame-ancestors 'none'; base-uri 'none'",
                               &nonces[i]))
        << r.headers["content-security-policy"];
    EXPECT_NE(r.body.find("<style nonce=\"" + nonces[i] + "\">"), std::string::npos);
    EXPECT_EQ(r.headers["x-frame-options"], "DENY");
    EXPECT_EQ(r.headers["cache-control"], "no-store");
    i++;
  }
  EXPECT_NE(nonces[0], nonces[1]);

  RawResponse list = Get("/recovered", id);
  ASSERT_EQ(list.status, 200);
  const std::string csrf = CSRF(list.body);
  ASSERT_EQ(csrf.size(), 64u) << list.body;
  const auto kept = *rt.versions->ListKept();
  ASSERT_EQ(kept.size(), 1u);
  const std::string folder = kept[0].folder, name = kept[0].entries[0].name;
  http::Values form;
  form.Set("csrf", csrf);
  form.Set("action", "delete");
  form.Set("folder", folder);
  form.Set("name", name);

  RawResponse foreign = Act(id, form.Encode(), fmt::format("http://localhost:{}", port));
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, "Forbidden\n");
  http::Values wrong = form;
  wrong.Set("csrf", std::string(64, '0'));
  EXPECT_EQ(Act(id, wrong.Encode()).body, "Forbidden\n");
  EXPECT_EQ(KeptCount(), 1u);

  form.Set("action", "reveal");
  RawResponse reveal = Act(id, form.Encode());
  EXPECT_EQ(reveal.headers["location"], "/recovered?done=revealed");
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(*base::ReadFile(revealed[0]), kTwo);

  form.Set("action", "delete");
  RawResponse deleted = Act(id, form.Encode());
  EXPECT_EQ(deleted.status, 303);
  EXPECT_EQ(deleted.headers["location"], "/recovered?done=deleted");
  EXPECT_EQ(KeptCount(), 0u);
  EXPECT_TRUE(rt.versions->Pinned(key, doc)->empty());
  EXPECT_FALSE(fs::exists(revealed[0]));
  RawResponse after = Get("/recovered?done=deleted", id);
  EXPECT_NE(after.body.find("Deleted that recovered change."), std::string::npos) << after.body;
  EXPECT_NE(after.body.find("No recovered changes left."), std::string::npos) << after.body;
  // The same delete again: already gone.
  EXPECT_EQ(Act(id, form.Encode()).headers["location"], "/recovered?done=gone");
}

TEST_F(KeptPage, DeleteAllTakesEveryNameOfAManyCopyDocument) {
  const std::string path = home + "/notes/many.html";
  std::ofstream(path, std::ios::binary) << kOne;
  const std::string k = versions::Key(path, kOne);
  constexpr int kCopies = 150;
  for (int n = 0; n < kCopies; n++) {
    auto kept = rt.versions->Keep(k, path, kOne + std::to_string(n));
    ASSERT_TRUE(kept) << "keep " << n << ": " << kept.error().message();
    auto pinned = rt.versions->Pin(k, path, kept->name);
    ASSERT_TRUE(pinned) << "pin " << n << ": " << pinned.error().message();
  }
  fs::remove(path);
  const std::string id = SignIn();
  const std::string folder = (*rt.versions->ListKept())[0].folder;
  RawResponse list = Get("/recovered", id);
  EXPECT_NE(list.body.find(fmt::format("Delete all {} recovered changes…", kCopies)), std::string::npos);
  EXPECT_NE(list.body.find(std::string(kKeptMissing)), std::string::npos);
  RawResponse confirm = Get("/recovered/confirm?folder=" + http::QueryEscape(folder) + "&all=1", id);
  ASSERT_EQ(confirm.status, 200);
  EXPECT_NE(confirm.body.find(fmt::format("<h1>Delete all {} recovered changes?</h1>", kCopies)), std::string::npos);
  // The form as the page builds it, every name in it.
  http::Values form;
  form.Set("csrf", CSRF(confirm.body));
  form.Set("action", "delete-all");
  form.Set("folder", folder);
  std::string value;
  re2::StringPiece rest(confirm.body);
  while (RE2::FindAndConsume(&rest, "name=\"name\" value=\"([^\"]+)\"", &value)) form.Add("name", value);
  ASSERT_EQ(form.All("name").size(), static_cast<size_t>(kCopies));
  const std::string body = form.Encode();
  ASSERT_GT(body.size(), 4096u);
  RawResponse done = Act(id, body);
  EXPECT_EQ(done.status, 303) << done.body;
  EXPECT_EQ(done.headers["location"], "/recovered?done=deleted-all");
  EXPECT_EQ(KeptCount(), 0u);
  EXPECT_NE(Get("/recovered?done=deleted-all", id).body.find("Deleted all recovered changes for that HTML file."),
            std::string::npos);
  // A delete-all naming nothing, and a confirm of a history that is gone.
  http::Values none;
  none.Set("csrf", form.Get("csrf"));
  none.Set("action", "delete-all");
  none.Set("folder", folder);
  EXPECT_EQ(Act(id, none.Encode()).headers["location"], "/recovered?done=gone");
  EXPECT_EQ(Get("/recovered/confirm?folder=nope&all=1", id).headers["location"], "/recovered?done=gone");
}

TEST_F(KeptPage, MethodsPathsAndSizes) {
  EXPECT_EQ(RawRequest(port, "OPTIONS", "/recovered", {{"Host", Loopback()}}).status, 405);
  EXPECT_EQ(RawRequest(port, "POST", "/recovered", {{"Host", Loopback()}}).status, 405);
  EXPECT_EQ(RawRequest(port, "GET", "/recovered/action", {{"Host", Loopback()}}).status, 405);
  RawResponse missing = Get("/recovered/other");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
  EXPECT_FALSE(missing.headers["content-security-policy"].empty());

  struct {
    int64_t bytes;
    std::string text;
  } sizes[] = {{0, "0 KB"}, {511, "0 KB"}, {512, "1 KB"}, {1048063, "1023 KB"}, {1048064, "1.0 MB"},
               {5 * 1048576 + 104858, "5.1 MB"}};
  for (const auto& s : sizes) EXPECT_EQ(KeptSize(s.bytes), s.text) << s.bytes;
  EXPECT_EQ(TildePath(a, home + "/notes/a b.html"), "~/notes/a b.html");
  EXPECT_EQ(TildePath(a, "/elsewhere/x.html"), "/elsewhere/x.html");

  // The ninth waiting link is refused and nothing opens.
  for (int n = 0; n < 9; n++) OpenKeptPage(a);
  EXPECT_EQ(opened.size(), 8u);
}

}  // namespace
}  // namespace fernwick::host
