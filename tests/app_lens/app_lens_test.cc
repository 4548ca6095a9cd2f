// The app lens over a real served folder: one server on 127.0.0.1 answers
// the folder's own host with its front and every other host through the
// lens of the app "todo.html" (two lenses: a stranger's app and the
// person's own app, which may read the folder's plain files).
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/apps/lens/lens.h"
#include "core/served/host/host.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/http/listener.h"
#include "lib/http/plain_client.h"
#include "lib/http/server.h"

namespace fernwick::applens {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Answer {
  int status = 0;
  http::Header header;
  std::string body;
};

constexpr std::string_view kRefused = R"({"msg":"Cross-origin requests are not allowed.","msgType":"error"})";

class AppLensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"todo.html", "other.html", "other-app.html", "index.html", "pics/logo.png",
                          "assets-todo/x.png", "assets-other/y.png", "feed.xml.gz", "docs/readme.txt"}) {
      std::filesystem::create_directories(std::filesystem::path(tmp.Sub("site/" + std::string(f))).parent_path());
      ASSERT_TRUE(base::WriteFile(tmp.Sub("site/" + std::string(f)), std::string("<html>") + f + "</html>", 0644));
    }
    auto l = http::ListenTCP("127.0.0.1", 0);
    ASSERT_TRUE(l);
    port = http::ListenerPort(**l);
    folder = fmt::format("notes.fernwick.localhost:{}", port);
    app = fmt::format("todo-app.localhost:{}", port);
    mine = fmt::format("my-todo.localhost:{}", port);
    servedhost::Options o;
    o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
    o.Consent.trust.home = tmp.path();
    auto h = servedhost::Host::NewHost(std::move(o));
    ASSERT_TRUE(h);
    host = std::move(*h);
    auto front = host->AddRoot(servedhost::RootSpec{"r1", tmp.Sub("site"), folder});
    ASSERT_TRUE(front);
    root = host->Front("r1");
    ASSERT_TRUE(root);
    AppLensOptions lens{.FolderHost = folder, .AliasHost = app, .AppRel = "/todo.html"};
    lens.RedirectFor = [this](const std::string& rel) {
      return rel == "other-app.html" ? fmt::format("http://other-app.localhost:{}/other-app.html", port)
                                     : std::string();
    };
    http::Handler stranger = AppLens(root, lens);
    lens.AliasHost = mine;
    lens.SiblingAssets = true;
    http::Handler own = AppLens(root, lens);
    http::ServerOptions so;
    so.handler = [this, front = *front, stranger, own](http::ResponseWriter& w, http::Request& r) {
      const std::string h = base::ToLower(r.host);
      if (h == folder) return front(w, r);
      if (h == mine) return own(w, r);
      stranger(w, r);
    };
    server = std::make_unique<http::Server>(so);
    server->Serve(*l);
  }
  void TearDown() override {
    if (server) (void)server->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2));
  }
  Answer Do(std::string_view method, std::string_view target, const Headers& hdr = {}, std::string host_header = "",
            std::string_view body = "") {
    http::PlainRequest req;
    req.method = std::string(method);
    req.port = port;
    req.target = std::string(target);
    req.header.Set("Host", host_header.empty() ? app : host_header);
    for (auto& [k, v] : hdr) req.header.Add(k, v);
    req.body = body;
    req.timeout = std::chrono::seconds(20);
    auto a = client.Fetch(req, 1 << 20);
    EXPECT_TRUE(a) << (a ? "" : a.error().message());
    if (!a) return {};
    return Answer{a->status, a->header, a->body};
  }

  base::ScopedTempDir tmp;
  int port = 0;
  std::string folder, app, mine;
  std::unique_ptr<servedhost::Host> host;
  std::shared_ptr<servedfront::RootServer> root;
  std::unique_ptr<http::Server> server;
  http::PlainClient client;
};

// What reached the folder's front: anything but the lens's own refusals.
bool Passed(const Answer& a) { return !(a.status == 403 && a.body == "Access denied") && a.status != 302; }

TEST_F(AppLensTest, RefusalsAndRedirects) {
  const std::string to_app = "http://" + app + "/todo.html";
  struct Case {
    const char* name;
    std::string method, target;
    Headers hdr;
    std::string host;
    int status;
    std::string body_or_location;
  } cases[] = {
      {"another host", "GET", "/todo.html", {}, fmt::format("notes.localhost:{}", port), 403, "Invalid Host header"},
      {"unknown system route", "GET", "/_/nosuch", {}, "", 404, "File not found"},
      {"system route the lens keeps shut", "GET", "/_/page-call", {}, "", 403, "Access denied"},
      {"cross-site system read", "GET", "/_/meta", {{"Sec-Fetch-Site", "cross-site"}}, "", 403,
       std::string(kRefused)},
      {"write from another origin", "POST", "/_/save", {{"Origin", "http://" + folder}}, "", 403,
       std::string(kRefused)},
      {"bare save from no page", "POST", "/save", {}, "", 403, std::string(kRefused)},
      {"root navigated", "GET", "/?x=1&y", {}, "", 302, to_app + "?x=1&y"},
      {"root typed in", "GET", "/", {{"Sec-Fetch-Site", "none"}}, "", 302, to_app},
      {"root fetched from another site", "GET", "/", {{"Sec-Fetch-Site", "cross-site"}}, "", 403, "Access denied"},
      {"root fetched by script", "GET", "/", {{"Sec-Fetch-Dest", "empty"}}, "", 403, "Access denied"},
      {"another page", "GET", "/other.html?q=2", {}, "", 302, "http://" + folder + "/other.html?q=2"},
      {"another app's page", "GET", "/other-app.html", {}, "", 302,
       fmt::format("http://other-app.localhost:{}/other-app.html", port)},
      {"a missing page navigated", "GET", "/missing.html", {}, "", 302, to_app},
      {"a missing page fetched", "GET", "/missing.html", {{"Sec-Fetch-Dest", "script"}}, "", 403, "Access denied"},
      {"another page fetched", "GET", "/other.html", {{"Sec-Fetch-Dest", "iframe"}}, "", 403, "Access denied"},
      {"the app in another case", "GET", "/TODO.html", {}, "", 302, to_app},
      {"active markup of the folder", "GET", "/feed.xml.gz", {}, "", 302, "http://" + folder + "/feed.xml.gz"},
      {"malformed escape", "GET", "/x%ff", {}, "", 400, "Bad request"},
      {"plain file of a stranger's app", "GET", "/pics/logo.png", {}, "", 403, "Access denied"},
      {"folder", "GET", "/docs/", {}, "", 403, "Access denied"},
      {"api of another document", "GET", "/_/api", {}, "", 403, "Access denied"},
      {"other upload folder", "GET", "/_/uploads/assets-other/y.png", {}, "", 403, "Access denied"},
      {"other document's versions", "GET", "/_/versions/other.html", {}, "", 403, "Access denied"},
      {"a delete", "DELETE", "/todo.html", {}, "", 403, "Access denied"},
  };
  for (const Case& c : cases) {
    Answer a = Do(c.method, c.target, c.hdr, c.host);
    EXPECT_EQ(a.status, c.status) << c.name;
    if (c.status == 302) {
      EXPECT_EQ(a.header.Get("Location"), c.body_or_location) << c.name;
      EXPECT_EQ(a.header.Get("Cache-Control"), "no-store") << c.name;
    } else {
      EXPECT_EQ(a.body, c.body_or_location) << c.name;
    }
  }
}

TEST_F(AppLensTest, WhatTheAppMayReach) {
  const std::string page = "http://" + app + "/todo.html";
  struct Case {
    const char* name;
    std::string method, target;
    Headers hdr;
  } cases[] = {
      {"its page", "GET", "/todo.html", {}},
      {"its page fetched", "GET", "/todo.html", {{"Sec-Fetch-Dest", "empty"}}},
      {"meta without page headers", "GET", "/_/meta", {}},
      {"meta from its page", "GET", "/_/meta", {{"Document-URL", page}}},
      {"its upload folder", "GET", "/_/uploads/assets-todo/x.png", {}},
      {"its versions", "GET", "/_/versions/todo.html", {}},
      {"its data", "GET", "/_/api/todo.html", {}},
      {"plain data query", "GET", "/todo.html?data=1", {}},
      {"favicon", "GET", "/favicon.ico", {}},
      {"listing style", "GET", "/__templates/directory-listing.css", {}},
      {"runtime", "GET", "/_/wispjs/x.js", {}},
      {"save from its page", "POST", "/_/save", {{"Sec-Fetch-Site", "same-origin"}, {"Document-URL", page}}},
      {"its utility stylesheet", "GET", "/tailwindcss/todo.css", {}},
  };
  for (const Case& c : cases) {
    Answer a = Do(c.method, c.target, c.hdr);
    EXPECT_TRUE(Passed(a)) << c.name << ": " << a.status << " " << a.body;
  }
  {
    // The live stream of its page opens (its header is enough: it never ends).
    http::PlainRequest req;
    req.port = port;
    req.target = "/_/sync?document-url=%2Ftodo.html";
    req.header.Set("Host", app);
    req.timeout = std::chrono::seconds(20);
    auto stream = client.Do(req);
    ASSERT_TRUE(stream) << stream.error().message();
    EXPECT_EQ((*stream)->status, 200);
    EXPECT_EQ((*stream)->header.Get("Content-Type").find("text/event-stream"), 0u)
        << (*stream)->header.Get("Content-Type");
  }
  // Its page, with the entity tag of the stored file and its save token.
  const std::string todo = Do("GET", "/todo.html").body;
  EXPECT_TRUE(todo.starts_with("<html documentetag=\"") && todo.ends_with(">todo.html</html>")) << todo;
  EXPECT_NE(todo.find(" savetoken=\""), std::string::npos) << todo;
  EXPECT_EQ(Do("POST", "/_/save", {{"Sec-Fetch-Site", "same-origin"}, {"Document-URL", "/other.html"}}).body,
            "Access denied");
  EXPECT_EQ(Do("GET", "/_/meta", {{"Page-URL", "http://" + folder + "/todo.html"}}).body, "Access denied")
      << "a page address on another host";
  EXPECT_EQ(Do("GET", "/other.html?data=1").body, "Access denied");
  EXPECT_EQ(Do("GET", "/tailwindcss/other.css").body, "Access denied");
}

TEST_F(AppLensTest, SharedStreamsAreBounded) {
  auto stream = [&](int n, std::string_view entry) {
    std::string q;
    for (int i = 0; i < n; i++) q += fmt::format("{}s={}", i ? "&" : "?", entry);
    return Do("GET", "/_/sync" + q);
  };
  EXPECT_TRUE(Passed(stream(1, "live:0:%2Ftodo.html")));
  EXPECT_TRUE(Passed(stream(256, "saved:9007199254740991:%2Ftodo.html")));
  EXPECT_EQ(stream(257, "live:0:%2Ftodo.html").body, "Access denied");
  EXPECT_EQ(stream(1, "saved:9007199254740992:%2Ftodo.html").body, "Access denied");
  EXPECT_EQ(stream(1, "live:0:%2Fother.html").body, "Access denied");
  EXPECT_EQ(stream(1, "gone:0:%2Ftodo.html").body, "Access denied");
  EXPECT_EQ(stream(1, "live:0:http%3A%2F%2Fnotes.localhost%2Ftodo.html").body, "Access denied");
}

TEST_F(AppLensTest, TokenRoutesTakeOnlyTheAppsToken) {
  const std::string own = root->TokenFor("todo.html");
  const std::string other = root->TokenFor("other.html");
  ASSERT_EQ(own.size(), 64u);
  const Headers page = {{"Sec-Fetch-Site", "same-origin"}};
  EXPECT_TRUE(Passed(Do("POST", "/_/save/" + own, page)));
  EXPECT_TRUE(Passed(Do("POST", "/_/save/" + own, {{"Sec-Fetch-Site", "same-origin"}, {"Page-URL", "/todo.html"}})));
  EXPECT_EQ(Do("POST", "/_/save/" + other, page).body, "Access denied");
  EXPECT_EQ(Do("POST", "/_/save/" + std::string(64, 'e'), page).body, "Access denied");
  EXPECT_EQ(Do("POST", "/_/save/" + own, {{"Sec-Fetch-Site", "same-origin"}, {"Document-URL", "/other.html"}}).body,
            "Access denied")
      << "both page headers, where present, must name the app";
  EXPECT_EQ(Do("POST", "/_/save/" + own).body, kRefused) << "a token route is still a page-only write";
  EXPECT_TRUE(Passed(Do("GET", "/_/meta/" + own)));
  EXPECT_EQ(Do("GET", "/_/meta/" + other).body, "Access denied");
  EXPECT_TRUE(Passed(Do("POST", "/_/restore/" + own + "/v1", page)));
  EXPECT_EQ(Do("POST", "/_/restore/" + other + "/v1", page).body, "Access denied");
}

TEST_F(AppLensTest, DataLossPostsNameTheApp) {
  const Headers json = {{"Sec-Fetch-Site", "same-origin"}, {"Content-Type", "application/json"}};
  EXPECT_TRUE(Passed(Do("POST", "/_/data-loss", json, "", R"({"file":"/todo.html"})")));
  EXPECT_EQ(Do("POST", "/_/data-loss", json, "", R"({"file":"/other.html"})").body, "Access denied");
  EXPECT_EQ(Do("POST", "/_/data-loss", json, "", "{}").body, "Access denied") << "no reference at all";
  Headers with_page = json;
  with_page.push_back({"Document-URL", "/todo.html"});
  EXPECT_TRUE(Passed(Do("POST", "/_/data-loss", with_page, "", "{}")));
  EXPECT_EQ(Do("POST", "/_/data-loss", with_page, "", R"({"file":"/other.html"})").body, "Access denied");
  EXPECT_EQ(Do("POST", "/_/data-loss?file=%2Fother.html", with_page, "", "{}").body, "Access denied");
  const std::string own = root->TokenFor("todo.html");
  EXPECT_TRUE(Passed(Do("POST", "/_/data-loss/" + own, json, "", "{}")));
  EXPECT_EQ(Do("POST", "/_/data-loss/" + own, json, "", R"({"file":"/other.html"})").body, "Access denied");
}

TEST_F(AppLensTest, ThePersonsOwnAppSeesPlainFiles) {
  EXPECT_EQ(Do("GET", "/pics/logo.png", {}, mine).body, "<html>pics/logo.png</html>");
  EXPECT_TRUE(Passed(Do("GET", "/_/uploads/assets-other/y.png", {}, mine)));
  EXPECT_EQ(Do("GET", "/docs/", {}, mine).body, "Access denied") << "never a folder";
  EXPECT_EQ(Do("GET", "/other.html", {{"Sec-Fetch-Dest", "empty"}}, mine).body, "Access denied");
}

}  // namespace
}  // namespace fernwick::applens
