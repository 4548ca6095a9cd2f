#include "core/program/offline_copies/warmer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "lib/base/file_util.h"
#include "lib/http/local_server_for_test.h"

namespace fernwick::mirror {
namespace {

// An upstream on 127.0.0.1 answering fixed bodies and counting requests by path.
struct WarmUpstream {
  std::mutex mu;
  std::map<std::string, std::pair<std::string, std::string>> files;  // path -> type, body
  std::multiset<std::string> asked;
  http::LocalServer server{[this](http::ResponseWriter& w, http::Request& r) {
    std::lock_guard lk(mu);
    asked.insert(r.path());
    auto it = files.find(r.path());
    if (it == files.end()) {
      w.WriteHeader(404);
      return;
    }
    w.header().Set("Content-Type", it->second.first);
    (void)w.Write(it->second.second);
  }};
  std::string Host() const { return "127.0.0.1:" + std::to_string(server.port); }
  std::string URL(std::string_view p) const { return server.URL(p); }
  std::multiset<std::string> Asked() {
    std::lock_guard lk(mu);
    return asked;
  }
};

Policy WarmAll() {
  Policy p;
  p.limits = DefaultLimits();
  p.WarmImages = true;
  return p;
}

struct WarmerFixture : ::testing::Test {
  base::ScopedTempDir tmp;
  std::unique_ptr<Store> store = *Store::Open(tmp.Sub("store"), DefaultLimits());
  WarmUpstream up;
  // 127.0.0.1:1 is listed so that its refused connections count as network failures.
  Fetcher fetcher{*store, FetcherOptions{.test_upstreams = {up.Host(), "127.0.0.1:1"},
                                         .idle = std::chrono::milliseconds(2000)}};
  Warmer warmer;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::map<std::string, int> taken;  // WarmFile calls per path, seen through Skip
  base::Context ctx = base::Background();

  void SetUp() override {
    warmer.Fetch = &fetcher;
    warmer.Folders = [this] { return folders; };
    warmer.Files = [this] { return files; };
    warmer.Skip = [this](const std::string& p) {
      ++taken[p];
      return false;
    };
  }
  std::string Write(const std::string& rel, std::string_view body) {
    std::string p = tmp.Sub(rel);
    EXPECT_TRUE(base::MkdirAll(p.substr(0, p.rfind('/'))));
    EXPECT_TRUE(base::WriteFile(p, body));
    return p;
  }
};

TEST_F(WarmerFixture, OnePassFillsTheSharedIndexFromAServedFolder) {
  store->SetPolicy(WarmAll());
  up.files["/a.css"] = {"text/css", "@font-face{font-family:f;src:url(f.woff2)}"};
  up.files["/f.woff2"] = {"font/woff2", "wOF2"};
  up.files["/i.png"] = {"image/png", "png"};
  up.files["/j.png"] = {"image/png", "png2"};
  const std::string page = "<link rel=stylesheet href=\"" + up.URL("/a.css") + "\"><img srcset=\"rel.png 1x, " +
                           up.URL("/i.png") + " 2x\">";
  Write("site/index.html", page);
  Write("site/sub/deep.HTML", "<img src=\"" + up.URL("/j.png") + "\">");
  for (const char* hidden : {"site/node_modules/n.html", "site/.git/g.html", "site/Library/l.html",
                             "site/sites-versions/v.html", "site/AppData/d.html", "site/tailwindcss/t.html"}) {
    Write(hidden, "<script src=\"" + up.URL("/never.js") + "\"></script>");
  }
  Write("site/notes.txt", "<script src=\"" + up.URL("/never.js") + "\"></script>");
  // Exactly at the limit is read; a byte more is not.
  std::string at_limit = "<script src=\"" + up.URL("/limit.js") + "\"></script><!--";
  at_limit.resize(kWarmReadLimit - 3, 'x');
  at_limit += "-->";
  Write("site/at_limit.html", at_limit);
  std::string over = "<script src=\"" + up.URL("/never.js") + "\"></script>";
  over.resize(kWarmReadLimit + 1, ' ');
  Write("site/over.html", over);
  up.files["/limit.js"] = {"text/javascript", "x()"};
  folders = {tmp.Sub("site")};
  warmer.Pass(ctx);

  auto asked = up.Asked();
  EXPECT_EQ(asked, (std::multiset<std::string>{"/a.css", "/f.woff2", "/i.png", "/j.png", "/limit.js"}));
  for (const char* p : {"/a.css", "/f.woff2", "/i.png", "/j.png"}) {
    auto e = store->Lookup(kSharedOrigin, up.URL(p));
    ASSERT_TRUE(e) << p;
    EXPECT_EQ(e->Via, "warm");
  }
  ASSERT_TRUE(store->Flush());
  auto index = base::ReadFile(tmp.Sub("store/shared.json"));
  ASSERT_TRUE(index);
  EXPECT_NE(index->find(up.URL("/f.woff2")), std::string::npos);

  // Nothing changed: the next pass reads nothing.
  taken.clear();
  warmer.Pass(ctx);
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(up.Asked().size(), asked.size());
}

TEST_F(WarmerFixture, FailingFileWaitsUntilItChangesOrAReset) {
  std::string p = Write("site/p.html", "<script src=\"http://127.0.0.1:1/x.js\"></script>");
  folders = {tmp.Sub("site")};
  for (int pass = 1; pass <= 6; ++pass) warmer.Pass(ctx);
  EXPECT_EQ(taken[p], 4);
  Write("site/p.html", "<script src=\"http://127.0.0.1:1/x.js\"></script> ");
  warmer.Pass(ctx);
  EXPECT_EQ(taken[p], 5);
  warmer.Reset();
  warmer.Pass(ctx);
  EXPECT_EQ(taken[p], 6);
  // A file whose references answer 404 is done.
  std::string q = Write("site/q.html", "<script src=\"" + up.URL("/missing.js") + "\"></script>");
  warmer.Pass(ctx);
  warmer.Pass(ctx);
  EXPECT_EQ(taken[q], 1);
}

TEST_F(WarmerFixture, NamedFilesGetTheirImagesAndFreshCopiesAreLeftAlone) {
  // The default policy keeps images but does not warm them.
  up.files["/own.png"] = {"image/png", "o"};
  up.files["/held.png"] = {"image/png", "h"};
  up.files["/s.js"] = {"text/javascript", "s()"};
  up.files["/folder.png"] = {"image/png", "f"};
  ASSERT_TRUE(store->Put("site.localhost", up.URL("/held.png"), "image/png", "h", "page"));
  files = {Write("recent/doc.html", "<img src=\"" + up.URL("/own.png") + "\"><img src=\"" + up.URL("/held.png") +
                                       "\"><script src=\"" + up.URL("/s.js") + "\"></script>"),
           Write("recent/doc.txt", "<script src=\"" + up.URL("/never.js") + "\"></script>")};
  Write("site/f.html", "<img src=\"" + up.URL("/folder.png") + "\">");
  folders = {tmp.Sub("site"), tmp.Sub("recent")};
  warmer.Pass(ctx);
  EXPECT_EQ(up.Asked(), (std::multiset<std::string>{"/own.png", "/s.js"}));
  // The named file was taken once, as a named file, though its folder is walked.
  EXPECT_EQ(taken[files[0]], 1);

  // A first pass leaves copies stored in the last 24 hours alone; a later
  // pass of a changed file fetches again.
  warmer.Reset();
  Write("recent/doc.html", "<script src=\"" + up.URL("/s.js") + "\"></script>");
  warmer.Pass(ctx);
  EXPECT_EQ(up.Asked().count("/s.js"), 1u);
  Write("recent/doc.html", "<script src=\"" + up.URL("/s.js") + "\"></script>\n");
  warmer.Pass(ctx);
  EXPECT_EQ(up.Asked().count("/s.js"), 2u);
}

TEST_F(WarmerFixture, RunPassesAtStartAndEveryFiveMinutes) {
  int passes = 0;
  warmer.Files = [&] {
    ++passes;
    return files;
  };
  std::vector<std::chrono::seconds> waits;
  warmer.Sleep = [&](const base::Context&, std::chrono::seconds d) {
    EXPECT_EQ(passes, static_cast<int>(waits.size()) + 1);
    waits.push_back(d);
    return waits.size() == 2;
  };
  warmer.Run(ctx);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(300), std::chrono::seconds(300)}));

  // While offline copies are off a pass does nothing.
  bool off = true;
  warmer.Off = [&] { return off; };
  warmer.Pass(ctx);
  EXPECT_EQ(passes, 2);
}

TEST_F(WarmerFixture, PagesAreWarmedInWalkOrderAndAnEarlyEndForgetsTheRest) {
  // More pages than are read ahead of their warming.
  std::vector<std::string> pages;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "site/d%d/p%03d.html", i / 100, i);
    pages.push_back(Write(name, "<p>page</p>"));
  }
  folders = {tmp.Sub("site")};
  std::vector<std::string> order;
  bool off = false;
  warmer.Off = [&] { return off; };
  warmer.Skip = [&](const std::string& p) {
    order.push_back(p);
    if (order.size() == 150) off = true;  // switched off while the pass is under way
    return false;
  };
  warmer.Pass(ctx);
  EXPECT_EQ(order, std::vector<std::string>(pages.begin(), pages.begin() + 150));
  // The next pass takes the pages the early end left, and only those.
  off = false;
  order.clear();
  warmer.Pass(ctx);
  EXPECT_EQ(order, std::vector<std::string>(pages.begin() + 150, pages.end()));
  order.clear();
  warmer.Pass(ctx);
  EXPECT_TRUE(order.empty());
}

TEST_F(WarmerFixture, WalkStopsAtItsLimitsAndEntersARootNamedLikeAToolFolder) {
  store->SetPolicy(WarmAll());
  up.files["/a.js"] = {"text/javascript", "a"};
  up.files["/b.js"] = {"text/javascript", "b"};
  Write("node_modules/a.html", "<script src=\"" + up.URL("/a.js") + "\"></script>");
  Write("node_modules/b.html", "<script src=\"" + up.URL("/b.js") + "\"></script>");
  folders = {tmp.Sub("node_modules")};
  warmer.max_html = 1;
  warmer.Pass(ctx);
  EXPECT_EQ(up.Asked(), (std::multiset<std::string>{"/a.js"}));
}

}  // namespace
}  // namespace fernwick::mirror
