#include "core/program/offline_copies/fetcher.h"

#include "core/program/offline_copies/handler.h"
#include "lib/http/recorder.h"
#include "lib/http/url.h"

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "lib/base/file_util.h"
#include "lib/http/listener.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/server.h"

namespace fernwick::mirror {
namespace {

// An upstream on 127.0.0.1 that answers fixed files and records what it was asked.
struct Upstream {
  struct File {
    std::string type, body, etag, location;
    int status = 200;
    bool stall = false;
  };
  std::mutex mu;
  std::map<std::string, File> files;
  std::vector<std::string> asked;
  std::vector<std::string> conditional;
  http::LocalServer server{[this](http::ResponseWriter& w, http::Request& r) {
    File f;
    {
      std::lock_guard lk(mu);
      asked.push_back(r.path());
      conditional.push_back(r.header.Get("If-None-Match"));
      auto it = files.find(r.path());
      if (it == files.end()) {
        w.WriteHeader(404);
        return;
      }
      f = it->second;
    }
    if (!f.etag.empty() && r.header.Get("If-None-Match") == f.etag) {
      w.WriteHeader(304);
      return;
    }
    if (!f.location.empty()) w.header().Set("Location", f.location);
    if (!f.type.empty()) w.header().Set("Content-Type", f.type);
    if (!f.etag.empty()) w.header().Set("ETag", f.etag);
    if (f.stall) {
      w.WriteHeader(f.status);
      (void)w.Write(f.body);
      (void)w.Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      (void)w.Write(f.body);
      return;
    }
    w.header().Set("Content-Length", std::to_string(f.body.size()));
    w.WriteHeader(f.status);
    (void)w.Write(f.body);
  }};
  std::string Host() const { return "127.0.0.1:" + std::to_string(server.port); }
  std::string URL(std::string_view p) const { return server.URL(p); }
  std::vector<std::string> Asked() {
    std::lock_guard lk(mu);
    return asked;
  }
};

struct FetchFixture : ::testing::Test {
  base::ScopedTempDir tmp;
  std::unique_ptr<Store> store = *Store::Open(tmp.Sub("s"), DefaultLimits());
  Upstream up;
  Fetcher fetcher{*store, FetcherOptions{.test_upstreams = {up.Host()}, .idle = std::chrono::milliseconds(500)}};
  base::Context ctx = base::Background();
};

// The store on a small disk of its own (a 3 MiB tmpfs): a copy the page
// hands over that does not fit is answered 507, and one the host fetches
// itself is dropped; a full disk is told once in the log until a copy is
// kept again, and no part of a copy stays behind.
TEST(FullStore, ACopyThatDoesNotFitIsTold) {
  base::ScopedTempDir tmp;
  const std::string disk = tmp.Sub("disk");
  ASSERT_TRUE(base::MkdirAll(disk));
  if (::mount("fernwick-offline-test", disk.c_str(), "tmpfs", 0, "size=3m") != 0) {
    GTEST_SKIP() << "mounting a tmpfs is not allowed here (" << std::strerror(errno) << "); it needs root";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  auto store = Store::Open(disk + "/s", DefaultLimits());
  ASSERT_TRUE(store) << store.error().message();
  (*store)->SetLimits({.Total = 0, .PerFile = 0, .MaxAge = {}});
  Upstream up;
  up.files["/huge.js"] = {"text/javascript", std::string(4u << 20, 'h')};
  Fetcher fetcher{**store, FetcherOptions{.test_upstreams = {up.Host()}}};
  Handler h;
  h.store = store->get();
  h.fetch = &fetcher;
  h.TestUpstreams = {up.Host()};
  std::vector<std::string> logged;
  h.Log = [&](std::string_view line) { logged.emplace_back(line); };
  auto put = [&](const std::string& name, size_t size) {
    http::Request r = http::Request::Make("POST", "/_/offline/store?url=https%3A%2F%2Fcdn.test%2F" + name + "&dest=script",
                                          std::string(size, 'j'));
    r.header.Set("Sec-Fetch-Site", "same-origin");
    r.header.Set("Wisp-Content-Type", "text/javascript");
    http::ResponseRecorder w;
    h.Serve(w, r, "site.localhost");
    return w;
  };
  auto blobs = [&] {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(disk + "/s/blobs", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      n += it->is_regular_file();
    }
    return n;
  };
  auto big = put("big.js", 4u << 20);
  EXPECT_EQ(big.status(), 507);
  EXPECT_EQ(big.body(), "Insufficient Storage\n");
  EXPECT_EQ(put("bigger.js", 5u << 20).status(), 507);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Offline copies: no room to keep copies (the first one not kept: https://cdn.test/big.js)"),
            std::string::npos)
      << logged[0];
  EXPECT_EQ(blobs(), 0u);
  EXPECT_FALSE((*store)->Lookup("site.localhost", "https://cdn.test/big.js"));
  // Room again: a small copy is kept, and the next one without room is told,
  // here one the host fetches itself.
  EXPECT_EQ(put("small.js", 1000).status(), 204);
  EXPECT_EQ(blobs(), 1u);
  http::Request fetch = http::Request::Make("POST", "/_/offline/store?url=" + http::QueryEscape(up.URL("/huge.js")));
  fetch.header.Set("Sec-Fetch-Site", "same-origin");
  http::ResponseRecorder queued;
  h.Serve(queued, fetch, "site.localhost");
  EXPECT_EQ(queued.status(), 204);
  h.Wait();
  EXPECT_EQ(up.Asked(), std::vector<std::string>{"/huge.js"});
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[1].find(up.URL("/huge.js")), std::string::npos) << logged[1];
  EXPECT_EQ(blobs(), 1u);
  EXPECT_EQ(put("big.js", 4u << 20).status(), 507);
  EXPECT_EQ(logged.size(), 2u);
}

TEST_F(FetchFixture, StylesheetsAreFollowedThreeDeep) {
  up.files["/s.css"] = {"text/css", "@import 'd1.css'; a{background:url(img.png)}"};
  up.files["/d1.css"] = {"text/css", "@import url(d2.css); @import 's.css';"};
  up.files["/d2.css"] = {"text/css", "@import 'd3.css';"};
  up.files["/d3.css"] = {"text/css", "@import 'd4.css';"};
  up.files["/d4.css"] = {"text/css", "x{}"};
  up.files["/img.png"] = {"image/png", "png"};
  ASSERT_TRUE(fetcher.Fetch(ctx, "site.localhost", up.URL("/s.css"), {}, "host"));
  auto asked = up.Asked();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/d1.css", "/d2.css", "/d3.css", "/img.png", "/s.css"}));
  auto e = store->Lookup("site.localhost", up.URL("/d3.css"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Via, "host");
}

TEST_F(FetchFixture, HeldCopyIsRevalidated) {
  up.files["/a.js"] = {"text/javascript", "one()", "\"v1\""};
  ASSERT_TRUE(fetcher.Fetch(ctx, "o", up.URL("/a.js"), {}, "host"));
  ASSERT_TRUE(fetcher.Fetch(ctx, "o", up.URL("/a.js"), {}, "host"));
  {
    std::lock_guard lk(up.mu);
    EXPECT_EQ(up.conditional, (std::vector<std::string>{"", "\"v1\""}));
  }
  auto got = store->Get("o", up.URL("/a.js"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, "one()");
  // A 304 for a copy the origin does not hold is a refused status.
  up.files["/b.js"] = {"text/javascript", "", "", "", 304};
  auto st = fetcher.Fetch(ctx, "o", up.URL("/b.js"), {}, "host");
  ASSERT_FALSE(st);
  EXPECT_EQ(AnsweredStatus(st.error()), 304);
}

TEST_F(FetchFixture, RedirectsAreFollowedFourTimesAndJudged) {
  for (int i = 0; i < 5; i++) {
    up.files["/r" + std::to_string(i)] = {"", "", "", "/r" + std::to_string(i + 1), 302};
  }
  up.files["/r5"] = {"text/css", "done{}"};
  ASSERT_TRUE(fetcher.Fetch(ctx, "o", up.URL("/r1"), {}, "host"));
  auto e = store->Lookup("o", up.URL("/r1"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Base, up.URL("/r5"));
  auto five = fetcher.Fetch(ctx, "o", up.URL("/r0"), {}, "host");
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().message(), "more than 5 redirects");
  up.files["/ftp"] = {"", "", "", "ftp://cdn.test/x", 302};
  up.files["/login"] = {"", "", "", "http://u:p@cdn.test/x", 302};
  EXPECT_EQ(fetcher.Fetch(ctx, "o", up.URL("/ftp"), {}, "host").error().message(),
            "a redirect to an address that is not http or https");
  EXPECT_EQ(fetcher.Fetch(ctx, "o", up.URL("/login"), {}, "host").error().message(),
            "a redirect to an address with a login in it");
  fetcher.Allow = [&](std::string_view, std::string_view url) { return url.find("/r5") == std::string_view::npos; };
  EXPECT_TRUE(fetcher.Fetch(ctx, "p", up.URL("/r3"), {}, "host").error().Is(kOutOfReach));
}

TEST_F(FetchFixture, LocalAddressesOutsideTheListAreNeverContacted) {
  Upstream other;
  other.files["/x.js"] = {"text/javascript", "x"};
  auto st = fetcher.Fetch(ctx, "o", other.URL("/x.js"), {}, "host");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "not a public internet address");
  EXPECT_EQ(other.server.connections.load(), 0);
  // The same through a redirect from a listed upstream.
  up.files["/away"] = {"", "", "", other.URL("/x.js"), 302};
  EXPECT_FALSE(fetcher.Fetch(ctx, "o", up.URL("/away"), {}, "host"));
  EXPECT_EQ(other.server.connections.load(), 0);
  EXPECT_FALSE(store->Lookup("o", up.URL("/away")));
}

TEST_F(FetchFixture, StalledBodyAndRefusalsLeaveNothing) {
  up.files["/slow.js"] = {"text/javascript", std::string(1000, 's')};
  up.files["/slow.js"].stall = true;
  EXPECT_FALSE(fetcher.Fetch(ctx, "o", up.URL("/slow.js"), {}, "host"));
  EXPECT_FALSE(store->Lookup("o", up.URL("/slow.js")));
  up.files["/big.js"] = {"text/javascript", std::string(2000, 'b')};
  store->SetLimits({.Total = 0, .PerFile = 1999, .MaxAge = {}});
  EXPECT_TRUE(fetcher.Fetch(ctx, "o", up.URL("/big.js"), {}, "host").error().Is(kOverPerFile));
  up.files["/v.mp4"] = {"video/mp4", "v"};
  EXPECT_TRUE(fetcher.Fetch(ctx, "o", up.URL("/v.mp4"), {}, "host").error().Is(kKindNotKept));
  fetcher.Off = [] { return true; };
  EXPECT_TRUE(fetcher.Fetch(ctx, "o", up.URL("/big.js"), {}, "host").error().Is(kCopiesOff));
  EXPECT_EQ(store->Usage().second, 0);
  auto blobs = base::ListDir(tmp.Sub("s") + "/blobs");
  ASSERT_TRUE(blobs);
  EXPECT_TRUE(blobs->empty());
}

// More than 256 background jobs pending: the next is dropped, its route
// still answers 204 and its fetch never happens.
TEST_F(FetchFixture, BackgroundJobsPastTheBoundAreDropped) {
  http::Latch release;
  std::atomic<int> blocked{0};
  http::LocalServer slow{[&](http::ResponseWriter& w, http::Request& r) {
    blocked++;
    release.Wait();
    {
      std::lock_guard lk(up.mu);
      up.asked.push_back(r.path());
    }
    w.header().Set("Content-Type", "text/javascript");
    (void)w.Write("j()");
  }};
  Fetcher f{*store, FetcherOptions{.test_upstreams = {"127.0.0.1:" + std::to_string(slow.port)}}};
  Handler h;
  h.store = store.get();
  h.fetch = &f;
  h.TestUpstreams = {"127.0.0.1:" + std::to_string(slow.port)};
  auto ask = [&](int i) {
    std::string url = slow.URL("/j" + std::to_string(i) + ".js");
    http::Request r = http::Request::Make("POST", "/_/offline/store?url=" + http::QueryEscape(url));
    r.header.Set("Sec-Fetch-Site", "same-origin");
    http::ResponseRecorder w;
    h.Serve(w, r, "site.localhost");
    return w.status();
  };
  for (int i = 0; i < 256; i++) ASSERT_EQ(ask(i), 204);
  for (int i = 0; i < 200 && blocked.load() < 4; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ask(256), 204);
  release.Open();
  h.Wait();
  EXPECT_TRUE(store->Lookup("site.localhost", slow.URL("/j255.js")));
  EXPECT_FALSE(store->Lookup("site.localhost", slow.URL("/j256.js")));
  std::lock_guard lk(up.mu);
  EXPECT_EQ(std::count(up.asked.begin(), up.asked.end(), "/j256.js"), 0);
}

}  // namespace
}  // namespace fernwick::mirror
