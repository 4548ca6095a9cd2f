// The sites registry in process: concurrent first routes of one document
// publish one site, and a refused registration leaves no slug behind.
#include "core/program/sites/sites.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/system/config/config.h"
#include "core/program/app_state/test_config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/pages/session/manager.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::LoadTestConfig;
using hoststate::Runtime;

namespace {
namespace fs = std::filesystem;

class SitesRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-sites-XXXXXX";
    root = mkdtemp(tmpl);
    home = root + "/home";
    fs::create_directories(home + "/docs");
    ASSERT_TRUE(LoadTestConfig(rt, root + "/cfg"));
    rt.home = home;
    rt.port = 4545;
    rt.guard = [](const std::string&) { return false; };
    a.rt = &rt;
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

  std::string root, home;
  Runtime rt;
  App a;
};

TEST_F(SitesRegistry, ConcurrentFirstRoutesPublishOneSite) {
  constexpr int kDocs = 5, kThreads = 4;
  for (int d = 0; d < kDocs; d++) {
    std::string doc = Doc("docs/page" + std::to_string(d) + ".html");
    std::vector<std::shared_ptr<Site>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
      threads.emplace_back([&, t] {
        auto r = Route(a, doc, server::session::ViaOpened);
        if (r) got[t] = r->site;
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& s : got) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s, got[0]);
      EXPECT_FALSE(s->Closed());
    }
    EXPECT_EQ(got[0]->key, doc);
    EXPECT_EQ(rt.cfg->SiteSlug(doc), got[0]->slug);
    EXPECT_EQ(SiteBySlug(a, got[0]->slug), got[0]);
  }
  EXPECT_EQ(a.sites.size(), static_cast<size_t>(kDocs));
  // Losers dropped their fresh slugs: one remembered slug per document.
  EXPECT_EQ(rt.cfg->SiteSlugList().size(), static_cast<size_t>(kDocs));
}

TEST_F(SitesRegistry, RoutingAgainGivesTheSameSiteAndRefusalsLeaveNoSlug) {
  std::string doc = Doc("docs/a.html");
  auto first = Route(a, doc, server::session::ViaOpened);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rel, "docs/a.html");
  auto again = Route(a, doc, server::session::ViaTrusted);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->site, first->site);
  EXPECT_EQ(first->site->URL("docs/a b.html"), "http://" + first->site->host + "/docs/a%20b.html");

  std::string hidden = Doc(".hidden/b.html");
  EXPECT_FALSE(Route(a, hidden, server::session::ViaOpened));
  EXPECT_EQ(rt.cfg->SiteSlug(hidden), "");
  {
    std::lock_guard lk(a.mu);
    a.stopping = true;
  }
  std::string late = Doc("docs/late.html");
  EXPECT_FALSE(Route(a, late, server::session::ViaOpened));
  EXPECT_EQ(rt.cfg->SiteSlug(late), "");
  EXPECT_EQ(a.sites.size(), 1u);
}

}  // namespace
}  // namespace fernwick::flows
