// App addresses in process: taking over a document's own site at install
// and giving it back, races of first use, and the URLs of app documents.
#include "core/program/installed/install_address.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/apps/host/host.h"
#include "core/apps/store/open.h"
#include "core/apps/store/store.h"
#include "core/program/app_state/test_config.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_site.h"
#include "core/program/installed/launch.h"

#include <fmt/format.h>
#include "core/program/sites/sites.h"
#include "core/system/config/config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/base/strings.h"
#include "lib/http/server.h"

namespace fernwick::installed {
namespace {

namespace fs = std::filesystem;
using hoststate::App;
using hoststate::Runtime;

class AppAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-appaddr-XXXXXX";
    root = mkdtemp(tmpl);
    home = root + "/home";
    fs::create_directories(home + "/docs");
    ASSERT_TRUE(hoststate::LoadTestConfig(rt, root + "/cfg"));
    rt.home = home;
    rt.port = 4545;
    rt.guard = [](const std::string&) { return false; };
    a.rt = &rt;
    auto stores = pageapps::Open(rt.config_dir);
    ASSERT_TRUE(stores) << stores.error().message();
    a.apps = std::make_shared<appshost::Host>(std::move(*stores));
  }
  void TearDown() override {
    for (const auto& s : a.sites) s->Close();
    unsetenv("FERNWICK_CONFIG_BASE");
    fs::remove_all(root);
  }
  std::string Doc(const std::string& rel) {
    std::string p = home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "<p>x</p>\n";
    return p;
  }
  // A live record of an app whose document is doc.
  pageapps::Record App(const std::string& id, const std::string& doc, const std::string& address = "") {
    pageapps::Record r;
    r.id = id;
    r.name = "App " + id.substr(0, 2);
    r.document_path = doc;
    r.launcher_path = Doc(".local/share/applications/fernwick-pageapp-" + id + ".desktop");
    r.address = address;
    r.owner = "yours";
    EXPECT_TRUE(a.apps->stores().apps->Put(r));
    return r;
  }

  std::string root, home;
  Runtime rt;
  hoststate::App a;
};

TEST_F(AppAddressTest, AnInstallTakesOverTheDocumentsOwnSiteAndGivesItBackOnFailure) {
  const std::string doc = Doc("docs/todo.html");
  auto own = flows::Route(a, doc, server::session::ViaOpened);
  ASSERT_TRUE(own);
  ASSERT_EQ(own->site->key, doc);
  const std::string slug = own->site->slug;
  const std::string token = own->site->sessions->LookupByPath(doc)->Token();

  AdoptedAddress got = PrepareAppInstallAddress(a, doc);
  EXPECT_EQ(got.address, slug);
  EXPECT_EQ(got.adopted, slug);
  EXPECT_TRUE(own->site->Closed());
  EXPECT_EQ(flows::SiteBySlug(a, slug), nullptr);
  EXPECT_EQ(rt.cfg->SiteSlug(doc), "");
  ASSERT_EQ(got.kept.registrations.size(), 1u);

  RollbackAdoptedAppAddress(a, doc, got);
  EXPECT_EQ(rt.cfg->SiteSlug(doc), slug);

  // Installed after all: the open page keeps its token on the app's site.
  auto rec = App("0123456789abcdef", doc, got.address);
  {
    std::lock_guard lk(a.mu);
    rt.cfg->DropSiteSlug(doc);
  }
  FinishAppInstallAddress(a, doc, got, rec);
  auto site = OpenAppSite(a, rec.id);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->host, slug + ".localhost:4545");
  ASSERT_NE(site->sessions->LookupByPath(doc), nullptr);
  EXPECT_EQ(site->sessions->LookupByPath(doc)->Token(), token);
  EXPECT_EQ(flows::SiteBySlug(a, slug), site);
}

TEST_F(AppAddressTest, ASlugAnotherAppHoldsIsNotTakenOver) {
  const std::string doc = Doc("docs/todo.html");
  auto own = flows::Route(a, doc, server::session::ViaOpened);
  ASSERT_TRUE(own);
  const std::string slug = own->site->slug;
  App("fedcba9876543210", Doc("docs/other.html"), slug);
  AdoptedAddress got = PrepareAppInstallAddress(a, doc);
  EXPECT_NE(got.address, slug);
  EXPECT_FALSE(got.address.empty());
  EXPECT_EQ(got.adopted, "");
  EXPECT_TRUE(own->site->Closed());
  const auto before = rt.cfg->SiteSlugList();
  RollbackAdoptedAppAddress(a, doc, got);  // nothing was taken over, nothing goes back
  EXPECT_EQ(rt.cfg->SiteSlugList(), before);
}

TEST_F(AppAddressTest, RacingFirstUsesEndWithTheStoredAddress) {
  const std::string doc = Doc("docs/todo.html");
  auto rec = App("0123456789abcdef", doc);
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = EnsureAppAddress(a, rec).address; });
  }
  for (auto& t : threads) t.join();
  const std::string stored = a.apps->Get(rec.id)->address;
  EXPECT_FALSE(stored.empty());
  for (const auto& g : got) EXPECT_EQ(g, stored);
  EXPECT_TRUE(flows::AppAddressTaken(a, base::ToUpper(stored)));
  EXPECT_EQ(AppRecordByAddress(a, base::ToUpper(stored))->id, rec.id);
}

TEST_F(AppAddressTest, LookupsFindOnlyLiveAppsAndURLsKeepTheQuery) {
  const std::string doc = Doc("docs/my todo.html");
  auto rec = App("0123456789abcdef", doc, "fernwick-dawn");
  EXPECT_EQ(InstalledAppAtPath(a, home + "/docs/../docs/my todo.html")->id, rec.id);
  EXPECT_EQ(AppRedirectURL(a, doc, "a=%20b&c", rec), "http://fernwick-dawn.localhost:4545/docs/my%20todo.html?a=%20b&c");
  EXPECT_EQ(AppRedirectURL(a, root + "/outside.html", "", rec), std::nullopt);
  fs::remove(rec.launcher_path);
  EXPECT_FALSE(AppRecordByAddress(a, "fernwick-dawn"));
  EXPECT_FALSE(InstalledAppAtPath(a, doc));
}

TEST_F(AppAddressTest, ADocumentThatBecomesAnAppsLeavesOtherSites) {
  const std::string doc = Doc("docs/todo.html");
  auto own = flows::Route(a, doc, server::session::ViaOpened);
  ASSERT_TRUE(own);
  DetachNonAppSite(a, doc);
  EXPECT_TRUE(own->site->Closed());
  EXPECT_TRUE(a.sites.empty());
}

TEST_F(AppAddressTest, LaunchesAndRefusals) {
  auto page = [&](const std::string& rel, const std::string& decl) {
    std::string p = Doc(rel);
    std::ofstream(p) << "<html><head><script type=\"text/x-wisp-app\">" + decl + "</script></head></html>";
    return p;
  };
  struct Case {
    std::string name, decl;
    std::string window;
  } cases[] = {
      {"a sized window", R"({"window":{"width":800,"height":600}})", R"({"width":800,"height":600})"},
      {"resizable only", R"({"window":{"resizable":false}})", R"({"resizable":false})"},
      {"no window", R"({"window":"none","can":["notifications"]})", ""},
      {"a window without size", R"({"window":{}})", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = fmt::format("{:016x}", 0xa0 + n++);
    auto rec = App(id, page("docs/" + id + ".html", c.decl));
    pageapps::Launch l = ResolveLaunch(a, rec);
    EXPECT_EQ(l.type, "launch") << c.name;
    EXPECT_EQ(l.window, c.window) << c.name;
  }
  // Another's app: its owner, unless the dangerous-powers setting is on.
  auto theirs = App("00000000000000ff", Doc("docs/theirs.html"));
  a.apps->stores().apps->Update(theirs.id, [](pageapps::Record& r) { r.owner = "elsewhere"; });
  theirs.owner = "elsewhere";
  EXPECT_EQ(ResolveLaunch(a, theirs).owner, "elsewhere");
  rt.cfg->SetDangerApps(true);
  EXPECT_EQ(ResolveLaunch(a, theirs).owner, "yours");
  // Outside the home folder, and with apps off.
  std::ofstream(root + "/outside.html") << "<p>out</p>";
  auto outside = App("00000000000000fe", root + "/outside.html");
  pageapps::Launch out = ResolveLaunch(a, outside);
  EXPECT_EQ(pageapps::EncodeLaunch(out),
            fmt::format(R"({{"type":"refuse","path":"{}/outside.html","title":"App 00","code":"failed"}})", root));
  rt.cfg->SetPageAppsEnabled(false);
  EXPECT_EQ(pageapps::EncodeLaunch(ResolveLaunch(a, theirs)), R"({"type":"refuse","title":"App 00","code":"appsOff"})");
}

}  // namespace
}  // namespace fernwick::installed
