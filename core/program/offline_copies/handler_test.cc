#include "core/program/offline_copies/handler.h"

#include "lib/base/crypto.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/http/recorder.h"

namespace fernwick::mirror {
namespace {

const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'i');

struct Routes : ::testing::Test {
  base::ScopedTempDir tmp;
  std::unique_ptr<Store> store = *Store::Open(tmp.Sub("s"), DefaultLimits());
  Handler h;
  bool off = false;
  Routes() {
    h.store = store.get();
    h.Off = [this] { return off; };
  }
  http::ResponseRecorder Do(const std::string& method, const std::string& target, std::string body = {},
                            std::vector<std::pair<std::string, std::string>> headers = {{"Sec-Fetch-Site", "same-origin"}},
                            const std::string& origin = "site.localhost") {
    http::Request r = http::Request::Make(method, target, std::move(body));
    for (const auto& [k, v] : headers) r.header.Set(k, v);
    http::ResponseRecorder w;
    h.Serve(w, r, origin);
    return w;
  }
};

TEST_F(Routes, AnswersByRouteMethodAndOrigin) {
  struct Case {
    std::string method, path, origin;
    bool same_origin;
    int status;
    std::string allow;
  } cases[] = {
      {"GET", "sw.js", "site.localhost", false, 200, ""},
      {"HEAD", "boot.js", "Site.LOCALHOST", false, 200, ""},
      {"POST", "sw.js", "site.localhost", false, 405, "GET, HEAD"},
      {"GET", "sw.js", std::string(253, 'a'), false, 403, ""},
      {"GET", "sw.js", "-a.localhost", false, 403, ""},
      {"POST", "has", "site.localhost", false, 403, ""},
      {"GET", "has", "site.localhost", true, 405, "POST"},
      {"GET", "store", "site.localhost", true, 405, "POST"},
      {"POST", "copy", "site.localhost", true, 405, "GET, HEAD"},
      {"GET", "nope", "site.localhost", true, 404, ""},
      {"GET", "SW.JS", "site.localhost", true, 404, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> hdr;
    if (c.same_origin) hdr.emplace_back("Sec-Fetch-Site", "same-origin");
    auto w = Do(c.method, "/_/offline/" + c.path, "", hdr, c.origin);
    EXPECT_EQ(w.status(), c.status) << c.method << " " << c.path << " " << c.origin;
    EXPECT_EQ(w.sent_header().Get("Allow"), c.allow) << c.path;
  }
  auto sw = Do("GET", "/_/offline/sw.js");
  EXPECT_EQ(sw.sent_header().Get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(sw.sent_header().Get("Cache-Control"), "no-cache");
  EXPECT_EQ(sw.sent_header().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(sw.sent_header().Get("Service-Worker-Allowed"), "/");
  EXPECT_NE(sw.body().find("addEventListener(\"fetch\""), std::string::npos);
  auto missing = Do("GET", "/_/offline/nope");
  EXPECT_EQ(missing.body(), "404 page not found\n");
  EXPECT_EQ(missing.sent_header().Get("Cache-Control"), "no-store");
}

TEST_F(Routes, WorkerCarriesTheOriginsValuesAndTheStubsWhileOff) {
  const std::string& versioned = VersionedWorker();
  EXPECT_EQ(versioned.find("{{VERSION}}"), std::string::npos);
  EXPECT_NE(versioned.find(base::Sha256Hex(std::string_view(kScriptFiles[1].data, kScriptFiles[1].size)).substr(0, 12)),
            std::string::npos);
  h.TestUpstreams = {"127.0.0.1:9999", "up.test"};
  store->SetPolicy({.limits = {.Total = 0, .PerFile = 0, .MaxAge = {}}, .Images = true, .Video = true});
  std::string sw = Do("GET", "/_/offline/sw.js").body();
  for (const char* want : {"const MAX_BYTES = Infinity;", "\"1\" === \"1\";\nconst KEEP_VIDEO = \"1\"",
                           "KEEP_AUDIO = \"0\"", "\"127.0.0.1:9999,up.test\".split", "\"*\".split(\" \")"}) {
    EXPECT_NE(sw.find(want), std::string::npos) << want;
  }
  EXPECT_EQ(sw.find("{{"), std::string::npos);
  store->SetLimits({.Total = 0, .PerFile = 1000, .MaxAge = {}});
  h.Reach = [](std::string_view origin) {
    if (origin == "app.localhost") return std::pair<std::vector<std::string>, bool>{{}, true};
    return std::pair<std::vector<std::string>, bool>{{"https://*.cdn.test", "bad\"entry"}, origin == "b.localhost"};
  };
  EXPECT_NE(Do("GET", "/_/offline/sw.js").body().find("const MAX_BYTES = 1000;"), std::string::npos);
  EXPECT_NE(Do("GET", "/_/offline/sw.js", "", {}, "app.localhost").body().find("\"\".split(\" \")"),
            std::string::npos);
  EXPECT_NE(Do("GET", "/_/offline/sw.js", "", {}, "b.localhost").body().find("\"https://*.cdn.test\".split(\" \")"),
            std::string::npos);
  EXPECT_EQ(Do("GET", "/_/offline/boot.js").body(), BootScript());
  off = true;
  EXPECT_EQ(Do("GET", "/_/offline/sw.js").body(), kStubWorker);
  EXPECT_EQ(Do("GET", "/_/offline/boot.js").body(), kStubBoot);
}

TEST_F(Routes, StoredCopyIsServedWithRangesToTheWorkerOnly) {
  const std::string url = "/_/offline/store?url=https%3A%2F%2Fcdn.test%2Fa.png&dest=image";
  auto put = Do("POST", url, kPngBytes, {{"Sec-Fetch-Site", "same-origin"}, {"Wisp-Content-Type", ""}});
  ASSERT_EQ(put.status(), 204);
  const std::string copy = "/_/offline/copy?url=https%3A%2F%2Fcdn.test%2Fa.png";
  auto whole = Do("GET", copy);
  EXPECT_EQ(whole.status(), 200);
  EXPECT_EQ(whole.body(), kPngBytes);
  EXPECT_EQ(whole.sent_header().Get("Content-Type"), "image/png");
  EXPECT_EQ(whole.sent_header().Get("Content-Security-Policy"), "default-src 'none'; sandbox");
  auto part = Do("GET", copy, "", {{"Sec-Fetch-Site", "same-origin"}, {"Range", "bytes=0-9"}});
  EXPECT_EQ(part.status(), 206);
  EXPECT_EQ(part.body(), kPngBytes.substr(0, 10));
  EXPECT_EQ(part.sent_header().Get("Content-Range"), "bytes 0-9/" + std::to_string(kPngBytes.size()));
  EXPECT_EQ(Do("GET", copy, "", {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Dest", "image"}}).status(), 403);
  EXPECT_EQ(Do("GET", copy, "", {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Dest", "empty"}}).status(), 200);
  auto has = Do("POST", "/_/offline/has", R"(["https://cdn.test/a.png","https://cdn.test/b.js"])");
  EXPECT_EQ(has.body(), "{\"held\":1}\n");
  EXPECT_EQ(has.sent_header().Get("Content-Type"), "application/json");
  off = true;
  EXPECT_EQ(Do("GET", copy).status(), 404);
  EXPECT_EQ(Do("POST", "/_/offline/has", R"(["https://cdn.test/a.png"])").body(), "{\"held\":0}\n");
  EXPECT_EQ(Do("GET", "/_/offline/boot.js").body(), kStubBoot);
}

TEST_F(Routes, StoreKeepsNothingItMayNot) {
  store->SetLimits({.Total = 0, .PerFile = 1000, .MaxAge = {}});
  struct Case {
    std::string query;
    std::string body;
    int status;
  } cases[] = {
      {"url=https%3A%2F%2Fcdn.test%2Fok.js&dest=script", "ok()", 204},
      {"url=not+a+url", "x", 400},
      {"url=http%3A%2F%2F127.0.0.1%2Flocal.js", "x", 204},
      {"url=http%3A%2F%2Fprinter.local%2Fa.js", "x", 204},
      {"url=https%3A%2F%2Fcdn.test%2Ft.vtt&dest=track", "WEBVTT", 204},
      {"url=https%3A%2F%2Fcdn.test%2Fv.mp4&dest=video", "v", 204},
      {"url=https%3A%2F%2Fcdn.test%2Fbig.js", std::string(1001, 'b'), 413},
  };
  for (const Case& c : cases) {
    auto w = Do("POST", "/_/offline/store?" + c.query, c.body,
                {{"Sec-Fetch-Site", "same-origin"}, {"Wisp-Content-Type", "text/javascript"}});
    EXPECT_EQ(w.status(), c.status) << c.query;
    EXPECT_EQ(store->Usage().second, 1) << c.query;  // only the first case keeps a copy
  }
  auto images_off = Policy{};
  images_off.Images = false;
  store->SetPolicy(images_off);
  auto w = Do("POST", "/_/offline/store?url=https%3A%2F%2Fcdn.test%2Fp", kPngBytes,
              {{"Sec-Fetch-Site", "same-origin"}, {"Wisp-Content-Type", "application/octet-stream"}});
  EXPECT_EQ(w.status(), 204);
  EXPECT_FALSE(store->Lookup("site.localhost", "https://cdn.test/p"));
  off = true;
  EXPECT_EQ(Do("POST", "/_/offline/store?url=https%3A%2F%2Fcdn.test%2Foff.js", "x",
               {{"Sec-Fetch-Site", "same-origin"}, {"Wisp-Content-Type", "text/javascript"}})
                .status(),
            204);
  EXPECT_FALSE(store->Lookup("site.localhost", "https://cdn.test/off.js"));
}

TEST_F(Routes, ListBodiesMustBeArraysOfTheirShape) {
  struct Case {
    std::string route, body;
    int status;
  } cases[] = {
      {"has", "[]", 200},
      {"has", "{}", 400},
      {"has", "[1]", 400},
      {"has", "[\"" + std::string(262144, 'a') + "\"]", 400},
      {"nominate", R"([{"url":"https://cdn.test/a.css","kind":"css"}])", 204},
      {"nominate", R"([{"url":1}])", 400},
      {"nominate", "nope", 400},
  };
  for (const Case& c : cases) EXPECT_EQ(Do("POST", "/_/offline/" + c.route, c.body).status(), c.status) << c.body;
}

}  // namespace
}  // namespace fernwick::mirror
