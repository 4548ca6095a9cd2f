// The live routes of a served folder over HTTP, as curl -N and a page's
// worker meet them: stream cursors, shared streams, the relay and a save
// reaching the saved lane.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "core/served/host/test_host.h"
#include "core/served/bus_view/wire_documents.h"
#include "core/agents/bus/core.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"

namespace fernwick::servedhost {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One open stream: reads until what it holds contains a text.
class Stream {
 public:
  explicit Stream(std::unique_ptr<http::PlainResponse> resp) : resp_(std::move(resp)) {}
  int status() const { return resp_->status; }
  const http::Header& header() const { return resp_->header; }
  // Reads until got() contains needle; false when the stream ended first.
  bool ReadUntil(std::string_view needle) {
    char buf[65536];
    while (got_.find(needle) == std::string::npos) {
      auto n = resp_->body().Read(buf, sizeof buf);
      if (!n || *n == 0) return false;
      got_.append(buf, *n);
    }
    return true;
  }
  const std::string& got() const { return got_; }

 private:
  std::unique_ptr<http::PlainResponse> resp_;
  std::string got_;
};

class LiveHTTP : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/docs")));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/a.html"), "<html><body>a</body></html>", 0644));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/b.html"), "<html><body>b</body></html>", 0644));
    host = std::make_unique<testing::TestHost>(tmp.Sub("site"));
    ASSERT_EQ(host->error, "");
  }
  http::PlainRequest Req(std::string_view method, std::string_view target, const Headers& hdr) {
    http::PlainRequest req;
    req.method = std::string(method);
    req.port = host->port;
    req.target = std::string(target);
    req.header.Set("Host", host->public_host);
    for (auto& [k, v] : hdr) req.header.Set(k, v);
    req.timeout = std::chrono::seconds(30);
    return req;
  }
  http::PlainAnswer Do(std::string_view method, std::string_view target, const Headers& hdr = {},
                       std::string_view body = {}) {
    http::PlainRequest req = Req(method, target, hdr);
    req.body = body;
    auto a = client.Fetch(req, 1 << 20);
    EXPECT_TRUE(a) << (a ? "" : a.error().message());
    return a ? std::move(*a) : http::PlainAnswer{};
  }
  std::unique_ptr<Stream> Open(std::string_view target, const Headers& hdr = {}) {
    auto resp = client.Do(Req("GET", target, hdr));
    EXPECT_TRUE(resp) << (resp ? "" : resp.error().message());
    if (!resp) return nullptr;
    return std::make_unique<Stream>(std::move(*resp));
  }
  http::PlainAnswer Relay(std::string_view route, std::string_view body, std::string_view doc = "/a.html") {
    return Do("POST", route,
              {{"Content-Type", "application/json"},
               {"Sec-Fetch-Site", "same-origin"},
               {"Document-URL", "http://" + host->public_host + std::string(doc)}},
              body);
  }
  // The stamp of a single stream's cursor.
  static int64_t Cursor(const std::string& got) {
    const size_t at = got.find("id: ");
    return at == std::string::npos ? -1 : std::stoll(got.substr(at + 4));
  }

  base::ScopedTempDir tmp;
  std::unique_ptr<testing::TestHost> host;
  http::PlainClient client;
};

TEST_F(LiveHTTP, ASingleStreamOpensWithItsCursorTheSameOnReconnect) {
  auto s = Open("/_/live-sync/stream?document-url=/a.html");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status(), 200);
  EXPECT_EQ(s->header().Get("Content-Type"), "text/event-stream");
  EXPECT_EQ(s->header().Get("X-Accel-Buffering"), "no");
  EXPECT_EQ(s->header().Get("Cache-Control"), "no-cache");
  ASSERT_TRUE(s->ReadUntil(": connected\n\n"));
  const int64_t n = Cursor(s->got());
  EXPECT_EQ(s->got(), fmt::format("event: cursor\nid: {}\ndata: {{\"seq\":{}}}\n\n: connected\n\n", n, n));

  auto again = Open("/_/live-sync/stream?document-url=/a.html", {{"Last-Event-ID", std::to_string(n)}});
  ASSERT_TRUE(again && again->ReadUntil(": connected\n\n"));
  EXPECT_EQ(again->got(), s->got());
  auto older = Open("/live-sync/stream?page-url=/a.html", {{"Last-Event-ID", std::to_string(n - 1)}});
  ASSERT_TRUE(older && older->ReadUntil(": connected\n\n"));
  EXPECT_EQ(older->got(),
            fmt::format("event: cursor\nid: {}\ndata: {{\"seq\":{},\"resync\":true}}\n\n: connected\n\n", n - 1, n - 1));

  http::PlainAnswer none = Do("GET", "/_/live-sync/stream");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, "document-url parameter required");
  // The stream route ignores s and needs document-url.
  EXPECT_EQ(Do("GET", "/_/live-sync/stream?s=live:0:/a.html", {{"Sec-Fetch-Site", "same-origin"}}).status, 400);
}

TEST_F(LiveHTTP, ASharedStreamGivesEachEntryItsCursorOrRefusal) {
  auto s = Open("/_/sync?s=live:0:/a.html&s=saved:0:http://x.localhost:1/b.html", {{"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status(), 200);
  EXPECT_EQ(s->header().Get("Cache-Control"), "no-store");
  ASSERT_TRUE(s->ReadUntil("\"error\":\"not-found\"}\n\n"));
  const int64_t n = std::stoll(s->got().substr(s->got().find("\"seq\":") + 6));
  EXPECT_EQ(s->got(), fmt::format("event: cursor\ndata: {{\"sub\":0,\"seq\":{}}}\n\n"
                                  "event: cursor\ndata: {{\"sub\":1,\"error\":\"not-found\"}}\n\n",
                                  n));

  std::string many = "/_/sync?";
  for (int i = 0; i < 257; i++) many += "s=live:0:/a.html&";
  struct Case {
    std::string target;
    Headers hdr;
    int status;
    std::string body;
  } cases[] = {
      {many, {{"Sec-Fetch-Site", "same-origin"}}, 400, "Bad Request"},
      {"/_/sync?s=live:-1:/a.html", {{"Sec-Fetch-Site", "same-origin"}}, 400, "Bad Request"},
      {"/_/sync?s=live:0:/a.html&s=Live:1:/a.html", {{"Sec-Fetch-Site", "same-origin"}}, 400, "Bad Request"},
      {"/_/sync?s=live:5", {{"Sec-Fetch-Site", "same-origin"}}, 400, "Bad Request"},
      {"/_/sync?s=live:0:/a.html", {}, 403, "Forbidden"},
      {"/_/sync?s=live:0:/a.html", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://evil.localhost:1"}}, 403,
       "Forbidden"},
  };
  for (const Case& c : cases) {
    http::PlainAnswer a = Do("GET", c.target, c.hdr);
    EXPECT_EQ(a.status, c.status) << c.target.substr(0, 60);
    EXPECT_EQ(a.body, c.body) << c.target.substr(0, 60);
  }
}

TEST_F(LiveHTTP, ARelayReachesTheLiveLaneAndASaveTheSavedLane) {
  auto live = Open("/_/live-sync/stream?document-url=/a.html");
  auto saved = Open("/_/live-sync/stream?document-url=/a.html&lane=saved");
  auto shared = Open("/_/sync?s=saved:0:/a.html&s=live:0:/a.html", {{"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(live && saved && shared);
  ASSERT_TRUE(live->ReadUntil(": connected\n\n"));
  ASSERT_TRUE(saved->ReadUntil(": connected\n\n"));
  ASSERT_TRUE(shared->ReadUntil("\"sub\":1"));
  const int64_t n = Cursor(live->got());

  http::PlainAnswer a = Relay("/_/sync", R"({"snapshot":"<html><body>x</body></html>","sender":"t1"})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"success":true})");
  ASSERT_TRUE(live->ReadUntil("}\n\n" /* after the connected comment */) &&
              live->ReadUntil("data: {\"html\":\"<html><body>x</body></html>\",\"sender\":\"t1\",\"seq\":"));
  const std::string tail = live->got().substr(live->got().find("\"seq\":", live->got().find("<body>x")) + 6);
  EXPECT_GT(std::stoll(tail), n);
  ASSERT_TRUE(shared->ReadUntil("event: s1\ndata: {\"html\":\"<html><body>x</body></html>\""));
  EXPECT_TRUE(host->host->Commits("r1")->store().Snapshot("a.html").found);

  // A save through the folder's commit host reaches the saved lane only.
  commits::CommitRequest save;
  save.Kind = "browser-save";
  save.Name = "a.html";
  save.Bytes = "<html><body>saved</body></html>";
  auto res = host->host->Commits("r1")->Commit(&save);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Outcome, commits::kCommitted);
  ASSERT_TRUE(saved->ReadUntil("<body>saved</body></html>\",\"sender\":\"server-save\""));
  EXPECT_EQ(saved->got().find("<body>x</body>"), std::string::npos) << "the snapshot went to the live lane only";
  ASSERT_TRUE(shared->ReadUntil("event: s0\ndata: {\"html\":\"<html><body>saved</body></html>\""));

  // A relayed document reaches the saved lane; the next relay shows the
  // live stream never got it.
  EXPECT_EQ(Relay("/_/live-sync/save", R"({"document":"<html><body>doc</body></html>"})").status, 200);
  ASSERT_TRUE(saved->ReadUntil("<body>doc</body>"));
  EXPECT_EQ(Relay("/_/live-sync/save", R"({"html":"<p>x</p>","sender":"t2"})").status, 200);
  ASSERT_TRUE(live->ReadUntil("\"html\":\"<p>x</p>\",\"sender\":\"t2\""));
  EXPECT_EQ(live->got().find("<body>doc</body>"), std::string::npos);
  EXPECT_EQ(live->got().find("<body>saved</body>"), std::string::npos);
}

TEST_F(LiveHTTP, RelayRefusals) {
  struct Case {
    std::string route;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"/_/sync", R"({"snapshot":"<html></html>","document":"<html></html>"})", 400,
       R"({"error":"Send exactly one of snapshot or document."})"},
      {"/_/sync", R"({"html":"<html></html>"})", 400, R"({"error":"Send exactly one of snapshot or document."})"},
      {"/_/sync", R"({"snapshot":"<p>x</p>"})", 422, R"({"error":"Not a complete HTML document."})"},
      {"/_/sync", R"({"snapshot":5})", 400, R"({"error":"a snapshot or a document must be a string"})"},
      {"/_/sync", R"({"snapshot":"<html></html>","identityMap":null})", 400,
       R"({"error":"identityMap must be a plain object."})"},
      {"/_/sync", R"({"snapshot":"<html></html>","etag":5})", 400, R"({"error":"etag must be a string."})"},
      {"/_/sync", R"({"snapshot":"<html></html>","etag":null})", 200, R"({"success":true})"},
      {"/_/sync", R"([1,2])", 400, R"({"error":"Send exactly one of snapshot or document."})"},
      {"/_/sync", R"({"snapshot":)", 400, "Bad request"},
      {"/_/live-sync/save", R"({"html":"<p>x</p>","snapshot":null})", 200, R"({"success":true})"},
  };
  for (const Case& c : cases) {
    http::PlainAnswer a = Relay(c.route, c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.body, c.answer) << c.body;
  }
  EXPECT_EQ(Do("POST", "/_/sync", {{"Content-Type", "application/json"}, {"Sec-Fetch-Site", "same-origin"}},
               R"({"snapshot":"<html></html>"})")
                .body,
            R"({"error":"Document-URL header is required"})");
  std::string big = R"({"snapshot":")";
  big += std::string(10485761 - big.size() - 2, 'x');
  big += "\"}";
  ASSERT_EQ(big.size(), 10485761u);
  http::PlainAnswer too_big = Relay("/_/sync", big);
  EXPECT_EQ(too_big.status, 413);
  EXPECT_EQ(too_big.body, "Internal server error");
  big.erase(big.size() - 3, 1);  // exactly 10 MiB is read (and is no page)
  EXPECT_EQ(Relay("/_/sync", big).status, 422);
}

TEST_F(LiveHTTP, ASnapshotOfADocumentThatDoesNotExistIsRelayedButNotKept) {
  auto s = Open("/_/live-sync/stream?document-url=/ghost.html");
  ASSERT_TRUE(s && s->ReadUntil(": connected\n\n"));
  EXPECT_EQ(Relay("/_/sync", R"({"snapshot":"<html>g</html>"})", "/ghost.html").status, 200);
  ASSERT_TRUE(s->ReadUntil("<html>g</html>"));
  EXPECT_FALSE(host->host->Commits("r1")->store().Snapshot("ghost.html").found);
}

TEST_F(LiveHTTP, TheWatcherTellsTheRingAndEveryStreamOfTheFolder) {
  ASSERT_TRUE(base::WriteFile(tmp.Sub("site/style.css"), "body{}", 0644));
  host->host->RemoveRoot("r1");  // remount so the first listing holds style.css
  auto front = host->host->AddRoot(RootSpec{"r1", tmp.Sub("site"), host->public_host});
  ASSERT_TRUE(front);
  host->host->Start();
  auto a = Open("/_/live-sync/stream?document-url=/a.html&lane=saved");
  auto b = Open("/_/sync?s=live:0:/b.html", {{"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(a && a->ReadUntil(": connected\n\n"));
  ASSERT_TRUE(b && b->ReadUntil("\"sub\":0"));
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(base::WriteFile(tmp.Sub("site/new.html"), "x", 0644));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("site/.corvanta/hidden.html"), "x", 0644));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("site/style.css"), "body{color:red}", 0644));

  const std::string notice =
      "data: {\"type\":\"notification\",\"msgType\":\"info\",\"msg\":\"A file this page uses changed, so "
      "reload to get the update.\",\"data\":{\"kind\":\"file-changed\",\"path\":\"/style.css\",\"change\":"
      "\"change\",\"stamp\":\"";
  ASSERT_TRUE(a->ReadUntil(notice));
  ASSERT_TRUE(b->ReadUntil("event: s0\n" + notice));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "only once it held still";
  struct stat st {};
  ASSERT_EQ(::stat(tmp.Sub("site/style.css").c_str(), &st), 0);
  const int64_t ms = int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  ASSERT_TRUE(a->ReadUntil(fmt::format("\"stamp\":\"{}\"}}}}\n\n", ms)));

  http::PlainRequest req;
  req.port = host->port;
  req.target = "/v1/events?since=" + host->host->Epoch() + ":0";
  req.header.Set("Host", fmt::format("fernwick.localhost:{}", host->port));
  req.timeout = std::chrono::seconds(30);
  auto events = client.Do(req);
  ASSERT_TRUE(events);
  Stream ring(std::move(*events));
  ASSERT_TRUE(ring.ReadUntil("\"rel\":\"style.css\""));
  EXPECT_NE(ring.got().find("{\"type\":\"change\",\"root\":\"r1\",\"event\":\"add\",\"rel\":\"new.html\",\"cursor\":"),
            std::string::npos)
      << ring.got();
  EXPECT_EQ(ring.got().find("hidden.html"), std::string::npos);
  host->host->Close();
}

class WireHTTP : public LiveHTTP {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta")));
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("outside")));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/a.html"), "<html><body>kept</body></html>", 0644));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/A.HTML"), "<html>upper</html>", 0644));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/.corvanta/in.html"), "<html>in</html>", 0644));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("outside/out.html"), "<html>out</html>", 0644));
    ASSERT_TRUE(base::Symlink(tmp.Sub("outside/out.html"), tmp.Sub("site/link.html")));
    testing::TestHostFlags flags;
    flags.wire = true;
    host = std::make_unique<testing::TestHost>(tmp.Sub("site"), std::move(flags));
    ASSERT_EQ(host->error, "");
  }
  // Every version kept under the bookkeeping folder, by its bytes.
  std::vector<std::string> Versions() {
    std::vector<std::string> out;
    std::vector<std::string> todo = {tmp.Sub("site/.corvanta/versions")};
    while (!todo.empty()) {
      std::string dir = todo.back();
      todo.pop_back();
      auto entries = base::ListDir(dir);
      if (!entries) continue;
      for (const base::DirEntry& e : *entries) {
        const std::string p = dir + "/" + e.name;
        if (e.is_dir) {
          todo.push_back(p);
        } else if (auto bytes = base::ReadFile(p)) {
          out.push_back(*bytes);
        }
      }
    }
    return out;
  }
};

TEST_F(WireHTTP, AProgramsHandlerKeepsTheDocumentAsAVersionFirst) {
  auto handler = Open("/_/wire/subscribe?role=handler&file=" + tmp.Sub("site/a.html"));
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->status(), 200);
  const auto versions = Versions();
  EXPECT_NE(std::find(versions.begin(), versions.end(), "<html><body>kept</body></html>"), versions.end());

  struct Case {
    std::string file;
    Headers hdr;
    int status;
  } cases[] = {
      {tmp.Sub("site/a.html"), {{"Cookie", "x=1"}}, 403},
      {tmp.Sub("site/a.html"), {{"Sec-Fetch-Site", "same-site"}}, 403},
      {tmp.Sub("site/A.HTML"), {}, 404},
      {tmp.Sub("site/.corvanta/in.html"), {}, 404},
      {tmp.Sub("site/link.html"), {}, 404},
      {"site/a.html", {}, 404},
  };
  for (const Case& c : cases) {
    http::PlainAnswer a = Do("GET", "/_/wire/subscribe?role=observer&file=" + c.file, c.hdr);
    EXPECT_EQ(a.status, c.status) << c.file;
  }
}

TEST_F(WireHTTP, TheRelayIsOffForADocumentWithBoundHelpers) {
  auto bus = host->host->Wire("r1");
  ASSERT_TRUE(bus);
  bus->BindHelpers(tmp.Sub("site/a.html"));
  http::PlainAnswer a = Relay("/_/sync", R"({"snapshot":"<html></html>"})");
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body, R"({"error":"live sync relay is off for installed HTML file apps and HTML files with wire helpers or linked agent sessions"})");
  bus->UnbindHelpers(tmp.Sub("site/a.html"));
  EXPECT_EQ(Relay("/_/sync", R"({"snapshot":"<html></html>"})").status, 200);
}

TEST_F(WireHTTP, TheFoldersDocumentsAsTheBusAsks) {
  servedwire::WireDocuments docs(host->host->Front("r1"), "");
  const std::string base = tmp.Sub("site");
  ASSERT_TRUE(base::MkdirAll(base + "/..x"));
  ASSERT_TRUE(base::MkdirAll(base + "/.x"));
  ASSERT_TRUE(base::Symlink(base + "/a.html", base + "/alias.html"));
  struct {
    std::string path;
    bool internal;
  } internal[] = {{tmp.Sub("x.html"), false},
                  {base + "/..x/p.html", false},
                  {base + "/.x/p.html", true},
                  {base + "/.corvanta/in.html", true},
                  {base + "/a.html", false}};
  for (const auto& c : internal) EXPECT_EQ(docs.Internal(c.path), c.internal) << c.path;

  auto alias = docs.At(base + "/alias.html");
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->path, base + "/a.html");
  EXPECT_EQ(alias->name, "a.html");
  EXPECT_FALSE(docs.At("a.html"));
  EXPECT_FALSE(docs.At(base + "/docs"));

  auto req = [](std::vector<std::pair<std::string, std::string>> hdr) {
    http::Request r = http::Request::Make("GET", "/_/wire/subscribe");
    for (auto& [k, v] : hdr) r.header.Set(k, v);
    return r;
  };
  struct {
    std::vector<std::pair<std::string, std::string>> hdr;
    bool page, allowed;
  } callers[] = {
      {{{"Sec-Fetch-Site", "same-origin"}}, true, true},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://" + host->public_host}}, true, true},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://evil.localhost:1"}}, false, false},
      {{{"Sec-Fetch-Site", "same-site"}}, false, false},
      {{{"Cookie", "a=b"}}, false, false},
      {{{"Sec-Fetch-Mode", "cors"}}, false, false},
      {{}, false, true},
  };
  for (const auto& c : callers) {
    http::Request r = req(c.hdr);
    r.host = host->public_host;
    const wire::Caller got = docs.Caller(r);
    EXPECT_EQ(got.page, c.page) << (c.hdr.empty() ? "none" : c.hdr.back().first);
    EXPECT_EQ(got.allowed, c.allowed) << (c.hdr.empty() ? "none" : c.hdr.back().first);
  }
  EXPECT_FALSE(docs.MayUsePrograms(*alias, false, ""));
  const std::string token = host->host->Front("r1")->TokenFor("a.html");
  EXPECT_TRUE(docs.MayUsePrograms(*alias, true, token));
  EXPECT_FALSE(docs.MayUsePrograms(*alias, true, "nope"));

  ASSERT_TRUE(base::Remove(base + "/a.html"));
  EXPECT_TRUE(docs.OpenHistory(*alias)) << "a document deleted a moment earlier leaves nothing to keep";
}

}  // namespace
}  // namespace fernwick::servedhost
