#include "lib/http/router.h"

#include <gtest/gtest.h>

#include "lib/http/recorder.h"

namespace http {
namespace {

// A handler that answers its own name and the path values it was given.
Handler Named(std::string name) {
  return [name](ResponseWriter& w, Request& r) {
    std::string out = name;
    for (const char* k : {"token", "path", "name", "x", "rest"})
      if (!r.PathValue(k).empty()) out += fmt::format(" {}={}", k, r.PathValue(k));
    (void)w.Write(out);
  };
}

struct Served {
  int status;
  std::string body;
  std::string allow;
  std::string location;
};

Served Serve(const Router& router, std::string_view method, std::string_view target, std::string host = "s.localhost") {
  Request r = Request::Make(method, target);
  r.host = host;
  ResponseRecorder w;
  router.ServeHTTP(w, r);
  return {w.status(), w.body(), w.sent_header().Get("Allow"), w.sent_header().Get("Location")};
}

TEST(RouterTest, PrecedenceTable) {
  Router router;
  for (const char* p : {"GET /_/read/{token}", "POST /_/save/{token}", "GET /_/meta", "GET /_/version/{token}/{name}",
                        "GET /_/api", "GET /_/api/{path...}", "POST /_/api/{path...}", "GET /_/wire/",
                        "GET /_/wispjs/{rest...}", "GET /{path...}", "POST /{path...}", "GET /static/",
                        "GET /static/logo.png", "GET /exact/{$}", "PUT /_/copies/{token}/{x}",
                        "GET admin.localhost/_/meta"}) {
    ASSERT_TRUE(router.Handle(p, Named(p)).has_value()) << p;
  }
  struct {
    std::string method, target, body;
    int status = 200;
    std::string location;
  } cases[] = {
      {"GET", "/_/read/abc", "GET /_/read/{token} token=abc"},
      {"GET", "/_/meta", "GET /_/meta"},  // not the file route
      {"GET", "/_/meta/", "GET /{path...} path=_/meta/"},
      {"GET", "/_/version/t1/v%2F2", "GET /_/version/{token}/{name} token=t1 name=v/2"},
      {"GET", "/_/api", "GET /_/api"},
      {"GET", "/_/api/a/b.html", "GET /_/api/{path...} path=a/b.html"},
      {"GET", "/_/api/", "GET /_/api/{path...}"},  // empty rest
      {"POST", "/_/api/x", "POST /_/api/{path...} path=x"},
      {"GET", "/_/wire/subscribe", "GET /_/wire/"},
      {"GET", "/_/wispjs/a/b.js", "GET /_/wispjs/{rest...} rest=a/b.js"},
      {"GET", "/notes/index.html", "GET /{path...} path=notes/index.html"},
      {"GET", "/static/logo.png", "GET /static/logo.png"},
      {"GET", "/static/other.png", "GET /static/"},
      {"GET", "/exact/", "GET /exact/{$}"},
      {"GET", "/exact/more", "GET /{path...} path=exact/more"},
      {"HEAD", "/_/read/abc", "GET /_/read/{token} token=abc"},  // HEAD served by GET
      {"GET", "/_/save/t", "GET /{path...} path=_/save/t"},
      // Escaped slashes are no separators: nothing to clean, one segment.
      {"GET", "/notes%2F..%2Fsecret.html", "GET /{path...} path=notes/../secret.html"},
      {"GET", "/a%2F%2Fb.html", "GET /{path...} path=a//b.html"},
      // Dot segments and doubled slashes of the path itself are cleaned.
      {"GET", "/notes/../secret.html?v=1", "", 301, "/secret.html?v=1"},
      {"GET", "/a/./b.html", "", 301, "/a/b.html"},
      {"GET", "/a//b.html", "", 301, "/a/b.html"},
      {"GET", "/a%2Fb/../c.html", "", 301, "/c.html"},
      // The catch-all does not take what another pattern answers with a slash.
      {"GET", "/_/wispjs", "", 301, "/_/wispjs/"},
      {"GET", "/_/wire?x=1", "", 301, "/_/wire/?x=1"},
      {"GET", "/_/wispjs/", "GET /_/wispjs/{rest...}"},
      {"GET", "/exact", "", 301, "/exact/"},
      {"POST", "/_/wispjs", "POST /{path...} path=_/wispjs"},  // no POST pattern under it
  };
  for (const auto& c : cases) {
    Served s = Serve(router, c.method, c.target);
    EXPECT_EQ(s.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(s.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(s.location, c.location) << c.method << " " << c.target;
  }
  // A pattern with a host is preferred for that host only.
  EXPECT_EQ(Serve(router, "GET", "/_/meta", "Admin.localhost:1212").body, "GET admin.localhost/_/meta");
  EXPECT_EQ(Serve(router, "GET", "/_/meta", "s.localhost:1212").body, "GET /_/meta");
}

TEST(RouterTest, NotFoundMethodNotAllowedAndRedirects) {
  Router router;
  ASSERT_TRUE(router.Handle("GET /{path...}", Named("get")).has_value());
  ASSERT_TRUE(router.Handle("POST /{path...}", Named("post")).has_value());
  ASSERT_TRUE(router.Handle("POST /_/save/{token}", Named("save")).has_value());
  ASSERT_TRUE(router.Handle("GET /dir/", Named("dir")).has_value());

  Served put = Serve(router, "PUT", "/doc.html");
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.allow, "GET, HEAD, POST");
  Served get_save = Serve(router, "DELETE", "/_/save/t");
  EXPECT_EQ(get_save.status, 405);
  EXPECT_EQ(get_save.allow, "GET, HEAD, POST");

  Router only_api;
  ASSERT_TRUE(only_api.Handle("GET /api/{x}", Named("api")).has_value());
  EXPECT_EQ(Serve(only_api, "GET", "/other").status, 404);
  EXPECT_EQ(Serve(only_api, "GET", "/api/").status, 404);  // {x} needs a non-empty segment

  Served unclean = Serve(router, "GET", "/a/../b//c?q=1");
  EXPECT_EQ(unclean.status, 301);
  EXPECT_EQ(unclean.location, "/b/c?q=1");

  Router dirs;
  ASSERT_TRUE(dirs.Handle("GET /dir/", Named("dir")).has_value());
  Served slash = Serve(dirs, "GET", "/dir?x=1");
  EXPECT_EQ(slash.status, 301);
  EXPECT_EQ(slash.location, "/dir/?x=1");
}

// Whether the path with a slash appended would be answered exactly is
// asked per host as the path itself is: a pattern with the request's host
// decides both questions before any pattern without one.
TEST(RouterTest, TheSlashRedirectAndCleaningTable) {
  Router router;
  for (const char* p : {"GET /{path...}", "GET h.localhost/box/", "GET /box/{x}/", "GET /tail/{$}", "GET /w/{name}",
                        "GET /deep/a/{rest...}"}) {
    ASSERT_TRUE(router.Handle(p, Named(p)).has_value()) << p;
  }
  struct {
    std::string method, target, host, body;
    int status = 200;
    std::string location;
  } cases[] = {
      {"GET", "/box", "s.localhost", "GET /{path...} path=box"},
      {"GET", "/box", "h.localhost:1212", "", 301, "/box/"},
      {"GET", "/box/k", "s.localhost", "", 301, "/box/k/"},
      {"GET", "/box/k", "h.localhost:1212", "GET h.localhost/box/"},
      {"GET", "/box/k/", "s.localhost", "GET /box/{x}/ x=k"},
      {"GET", "/tail", "s.localhost", "", 301, "/tail/"},
      {"HEAD", "/tail?a=b", "s.localhost", "", 301, "/tail/?a=b"},
      {"GET", "/tail/", "s.localhost", "GET /tail/{$}"},
      {"GET", "/tail/x", "s.localhost", "GET /{path...} path=tail/x"},
      {"POST", "/tail", "s.localhost", "Method Not Allowed\n", 405},
      {"GET", "/deep/a", "s.localhost", "", 301, "/deep/a/"},
      {"GET", "/deep/a/b/c", "s.localhost", "GET /deep/a/{rest...} rest=b/c"},
      {"GET", "/deep", "s.localhost", "GET /{path...} path=deep"},
      {"GET", "/w/%41", "s.localhost", "GET /w/{name} name=A"},
      {"GET", "/w/x%2Fy", "s.localhost", "GET /w/{name} name=x/y"},
      {"GET", "/w/", "s.localhost", "GET /{path...} path=w/"},
      {"GET", "/", "s.localhost", "GET /{path...}"},
      {"GET", "//", "s.localhost", "", 301, "/"},
      {"GET", "/.", "s.localhost", "", 301, "/"},
      {"GET", "/a/..", "s.localhost", "", 301, "/"},
      {"GET", "/a/b/.", "s.localhost", "", 301, "/a/b"},
      {"GET", "/a/b/..?q", "s.localhost", "", 301, "/a?q"},
      {"GET", "/a/.b/c.", "s.localhost", "GET /{path...} path=a/.b/c."},
      {"GET", "/a/...", "s.localhost", "GET /{path...} path=a/..."},
      {"GET", "/w", "s.localhost", "GET /{path...} path=w"},
  };
  for (const auto& c : cases) {
    Served s = Serve(router, c.method, c.target, c.host);
    EXPECT_EQ(s.status, c.status) << c.method << " " << c.host << c.target;
    if (c.status != 405) { EXPECT_EQ(s.body, c.body) << c.method << " " << c.host << c.target; }
    EXPECT_EQ(s.location, c.location) << c.method << " " << c.host << c.target;
  }
}

TEST(RouterTest, RegistrationConflicts) {
  struct {
    std::string a, b;
    bool ok;
  } cases[] = {
      {"GET /a/{x}", "GET /a/{y}", false},         // same requests
      {"/posts/{id}", "/{resource}/latest", false}, // overlap, neither more specific
      {"GET /", "/index.html", false},
      {"GET /a/{x}", "GET /a/b", true},
      {"GET /{p...}", "GET /_/meta", true},
      {"GET /x", "POST /x", true},
      {"/x", "GET /x", true},
      {"GET /x/{$}", "GET /x/", true},
      {"GET h.localhost/x", "GET /x", true},
  };
  for (const auto& c : cases) {
    Router r;
    ASSERT_TRUE(r.Handle(c.a, Named("a")).has_value());
    EXPECT_EQ(r.Handle(c.b, Named("b")).has_value(), c.ok) << c.a << " vs " << c.b;
  }
  for (const char* bad : {"GET", "GET x", "/a/{x", "/a/{x}{y}", "/a/{x...}/b", "/{$}/b", "/{a}/{a}", "/{1x}", "B@D /"}) {
    Router r;
    EXPECT_FALSE(r.Handle(bad, Named("bad")).has_value()) << bad;
  }
}

// Tables built with the same patterns in the same order share their conflict
// checks: every copy still answers every route and refuses every conflict.
TEST(RouterTest, ATableBuiltLikeAnotherStillRefusesConflicts) {
  const std::vector<std::string> table = {"GET /_/save/{token}", "POST /_/save/{token}", "GET /_/meta", "/{path...}"};
  for (int copy = 0; copy < 3; ++copy) {
    SCOPED_TRACE(copy);
    Router r;
    for (const std::string& p : table) ASSERT_TRUE(r.Handle(p, Named(p)).has_value()) << p;
    EXPECT_EQ(Serve(r, "GET", "/_/meta").body, "GET /_/meta");
    EXPECT_EQ(Serve(r, "POST", "/_/save/t1").body, "POST /_/save/{token} token=t1");
    EXPECT_EQ(Serve(r, "GET", "/a/b").body, "/{path...} path=a/b");
    for (const char* conflict : {"GET /_/save/{name}", "/{rest...}", "GET /_/meta"}) {
      EXPECT_FALSE(r.Handle(conflict, Named("x")).has_value()) << conflict;
    }
    // After a refusal the table goes on, and is still checked.
    ASSERT_TRUE(r.Handle("GET /_/versions/{token}", Named("v")).has_value());
    EXPECT_FALSE(r.Handle("GET /_/versions/{x}", Named("x")).has_value());
  }
  // The same patterns in another order are checked on their own.
  Router other;
  ASSERT_TRUE(other.Handle("/{path...}", Named("p")).has_value());
  ASSERT_TRUE(other.Handle("GET /_/meta", Named("m")).has_value());
  EXPECT_FALSE(other.Handle("/{rest...}", Named("x")).has_value());
  EXPECT_FALSE(other.Handle("GET /_/meta", Named("x")).has_value());
}

// One checked table, many routers: each answers with its own handlers, and a
// table with a conflict is refused as Handle refuses it.
TEST(RouterTest, RoutersShareOneCheckedTable) {
  auto table = RouteTable::Make({"GET /_/meta", "POST /_/save/{token}", "/{path...}"});
  ASSERT_TRUE(table.has_value());
  for (const std::string site : {"a", "b"}) {
    Router r = Router::WithTable(**table, {Named(site + " meta"), Named(site + " save"), Named(site + " any")});
    EXPECT_EQ(Serve(r, "GET", "/_/meta").body, site + " meta");
    EXPECT_EQ(Serve(r, "POST", "/_/save/t1").body, site + " save token=t1");
    EXPECT_EQ(Serve(r, "GET", "/x").body, site + " any path=x");
  }
  EXPECT_FALSE(RouteTable::Make({"/{path...}", "/{rest...}"}).has_value());
  EXPECT_FALSE(RouteTable::Make({"GET /bad/{"}).has_value());
}

}  // namespace
}  // namespace http
