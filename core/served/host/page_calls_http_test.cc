// A served page's uploads, document actions, page state and call relays as a
// browser meets them: a test host on 127.0.0.1 with scripted hooks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/served/storage/page_split.h"
#include "core/served/front/page_routes.h"
#include "core/served/front/front.h"
#include "core/served/host/host_requests_testing.h"
#include "core/served/host/link_swaps_testing.h"
#include "core/served/host/test_host.h"
#include "core/shared/entity_tag/etag.h"
#include "core/served/storage/page_state_store.h"
#include "core/shared/unsaved_report/report.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"
#include "lib/http/recorder.h"

namespace fernwick::servedhost {
namespace {

using testing::Answer;
using testing::Headers;

constexpr std::string_view kBoundary = "----fwBoundary7MA4YWxk";

std::string Multipart(std::string_view filename, std::string_view content, bool close = true) {
  std::string body = "--" + std::string(kBoundary) + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + std::string(filename) + "\"\r\n";
  body += "Content-Type: application/octet-stream\r\n\r\n";
  body += content;
  body += "\r\n";
  if (close) body += "--" + std::string(kBoundary) + "--\r\n";
  return body;
}

std::string Hex(std::string_view content, size_t n) { return base::Sha256Hex(content).substr(0, n); }

// What the scripted hooks heard, and what they answer.
struct Script {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> heard;
  pagecall::Ref ref;
  std::string refusal;         // app actions' refusal text
  bool fail = false;           // app actions fail
  int lines_read = 0;          // event lines the test has read
  std::vector<std::string> sent;  // events the hook made, in order

  void Hear(std::string line) {
    std::lock_guard lk(mu);
    heard.push_back(std::move(line));
  }
  // Waits (bounded) until the test has read n lines; false when it did not.
  bool AwaitRead(int n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(20), [&] { return lines_read >= n; });
  }
  void Read(int n) {
    std::lock_guard lk(mu);
    lines_read = n;
    cv.notify_all();
  }
};

servedfront::PageHooks ScriptedHooks(std::shared_ptr<Script> s) {
  servedfront::PageHooks h;
  h.pageCall = [s](const base::Context&, const pagecall::Ref& ref, std::string_view body) {
    {
      std::lock_guard lk(s->mu);
      s->ref = ref;
    }
    s->Hear(fmt::format("page-call {}", body.size()));
    return std::pair<int, std::string>(207, fmt::format(R"({{"bytes":{}}})", body.size()));
  };
  h.serviceCall = [s](const base::Context&, const pagecall::Ref&, std::string_view body) {
    s->Hear(fmt::format("service-call {}", body.size()));
    return std::pair<int, std::string>(200, "{}");
  };
  auto events = [s](const base::Context&, const pagecall::Ref&, const servedfront::EventSink& sink) {
    for (int i = 1; i <= 3; i++) {
      const std::string event = fmt::format(R"({{"n":{}}})", i);
      {
        std::lock_guard lk(s->mu);
        s->sent.push_back(event);
      }
      if (!sink(event)) return;
      // The next event is made only once the page has this one.
      if (!s->AwaitRead(i)) return;
    }
  };
  h.pageEvents = events;
  h.serviceEvents = events;
  auto app = [s](std::string_view what) {
    return [s, what = std::string(what)](const std::string& path) -> base::Result<std::string> {
      s->Hear(what + " " + path);
      std::lock_guard lk(s->mu);
      if (s->fail) return base::Fail("apps: no installer");
      return s->refusal;
    };
  };
  h.installApp = app("install");
  h.openApp = app("open-app");
  h.openPath = [s](const std::string& doc, const std::string& action, const std::string& path) {
    s->Hear("open " + doc + " " + action + " " + path);
    return path == "/etc" ? std::string("Not that one.") : std::string();
  };
  h.onUnsavedReport = [s](const std::string& doc, const std::string& tab, int64_t seq, bool unsaved, bool frozen,
                          bool app_window) {
    s->Hear(fmt::format("unsaved {} {} {} {} {} {}", doc, tab, seq, unsaved, frozen, app_window));
  };
  return h;
}

class PageCallsHTTP : public ::testing::Test {
 protected:
  void SetUp() override { Start(true); }
  void Start(bool hooks) {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/docs")));
    Write("Trip Plan.html", "<!doctype html><html><body>trip</body></html>");
    Write("notes.html", "<!doctype html><html><body>notes</body></html>");
    testing::TestHostFlags flags;
    if (hooks) flags.hooks = ScriptedHooks(script);
    host = std::make_unique<testing::TestHost>(tmp.Sub("site"), std::move(flags));
    ASSERT_EQ(host->error, "");
    token = host->host->Front("r1")->TokenFor("Trip Plan.html");
    ASSERT_FALSE(token.empty());
  }
  void Write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/" + rel), data, 0644));
  }
  std::string Read(const std::string& rel) {
    auto got = base::ReadFile(tmp.Sub("site/" + rel));
    return got ? *got : "<missing>";
  }
  std::string Origin() const { return "http://" + host->public_host; }
  std::string PageURL(std::string_view escaped = "/Trip%20Plan.html") const { return Origin() + std::string(escaped); }
  // A request as the page sends it; hdr adds or (with an empty value) drops headers.
  Answer Do(std::string_view method, std::string_view target, Headers hdr = {}, std::string_view body = {}) {
    http::PlainRequest req;
    req.method = std::string(method);
    req.port = host->port;
    req.target = std::string(target);
    req.header.Set("Host", host->public_host);
    req.header.Set("Origin", Origin());
    req.header.Set("Sec-Fetch-Site", "same-origin");
    req.header.Set("Sec-Fetch-Mode", "cors");
    req.header.Set("Document-URL", PageURL());
    for (auto& [k, v] : hdr) {
      if (v.empty())
        req.header.Del(k);
      else
        req.header.Set(k, v);
    }
    req.body = body;
    req.timeout = std::chrono::seconds(60);
    auto a = client.Fetch(req, 64 << 20);
    EXPECT_TRUE(a) << (a ? "" : a.error().message());
    if (!a) return {};
    return Answer{a->status, a->header, a->body};
  }
  Answer Upload(std::string_view body, Headers hdr = {}) {
    hdr.insert(hdr.begin(), {"Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary)});
    return Do("POST", "/_/upload/" + token, std::move(hdr), body);
  }
  std::vector<std::string> Heard() {
    std::lock_guard lk(script->mu);
    return script->heard;
  }
  std::vector<std::string> Listed(const std::string& rel) {
    std::vector<std::string> out;
    if (auto list = base::ListDir(tmp.Sub("site/" + rel)))
      for (const auto& e : *list) out.push_back(e.name);
    return out;
  }

  base::ScopedTempDir tmp;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::unique_ptr<testing::TestHost> host;
  std::string token;
  http::PlainClient client;
};

std::string Uploaded(const std::string& name, size_t bytes) {
  return R"({"msg":"Uploaded","msgType":"success","uploads":[{"name":")" + name +
         R"(","url":"/_/uploads/assets-trip-plan/)" + name + R"(","bytes":)" + std::to_string(bytes) +
         R"(,"access":"local"}]})";
}

std::string UploadRefusal(std::string_view msg, std::string_view code) {
  return R"({"msg":")" + std::string(msg) + R"(","msgType":"error","code":")" + std::string(code) + R"("})";
}

TEST_F(PageCallsHTTP, AnUploadLandsUnderItsContentHash) {
  const std::string png = "\x89PNG\r\n\x1a\nfirst";
  const std::string name = "photo-" + Hex(png, 6) + ".png";
  Answer first = Upload(Multipart("photo.png", png));
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, Uploaded(name, png.size()));
  EXPECT_EQ(first.header.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Read("uploads/assets-trip-plan/" + name), png);

  Answer again = Upload(Multipart("photo.png", png));
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(Listed("uploads/assets-trip-plan"), std::vector<std::string>{name});

  // Other bytes already under the short name push to eight digits.
  const std::string other = "other bytes";
  Write("uploads/assets-trip-plan/photo-" + Hex(other, 6) + ".png", "planted");
  Answer longer = Upload(Multipart("photo.png", other));
  EXPECT_EQ(longer.body, Uploaded("photo-" + Hex(other, 8) + ".png", other.size()));

  // Only the last segment of a name is kept; an empty name is "file".
  EXPECT_EQ(Upload(Multipart("../../x.png", "x")).body, Uploaded("x-" + Hex("x", 6) + ".png", 1));
  EXPECT_EQ(Upload(Multipart("", "e")).body, Uploaded("file-" + Hex("e", 6), 1));

  // The stored file reads back with the file sender's headers.
  Answer back = Do("GET", "/_/uploads/assets-trip-plan/" + name);
  EXPECT_EQ(back.status, 200);
  EXPECT_EQ(back.body, png);
  EXPECT_EQ(back.header.Get("Content-Type"), "image/png");
  EXPECT_EQ(back.header.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(back.header.Get("Content-Disposition"), "");
  EXPECT_EQ(Listed("uploads/assets-trip-plan").size(), 5u) << "four uploads and the planted file, no temporary";
}

TEST_F(PageCallsHTTP, UploadRefusals) {
  const struct {
    std::string what;
    std::string body;
    Headers hdr;
    int status;
    std::string answer;
  } cases[] = {
      {"backslash", Multipart("a\\b.png", "x"), {}, 400, UploadRefusal("Invalid path", "bad-request")},
      {"markup", Multipart("x.html", "<p>"), {}, 415,
       UploadRefusal("That kind of file cannot be uploaded.", "unsupported-type")},
      {"script", Multipart("x.js", "1"), {}, 415,
       UploadRefusal("That kind of file cannot be uploaded.", "unsupported-type")},
      {"no closing delimiter", Multipart("a.png", "x", false), {}, 400,
       UploadRefusal("Could not read the upload.", "bad-request")},
      {"no file part", "--" + std::string(kBoundary) + "--\r\n", {}, 400,
       UploadRefusal("No file to upload.", "bad-request")},
      {"not multipart", "x", {{"Content-Type", "text/plain"}}, 400,
       UploadRefusal("Expected a multipart form upload.", "bad-request")},
      {"another page's token", Multipart("a.png", "x"), {{"Document-URL", "http://x.localhost/notes.html"}}, 403,
       UploadRefusal("Save token does not match this document.", "forbidden")},
  };
  for (const auto& c : cases) {
    Answer a = Upload(c.body, c.hdr);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body, c.answer) << c.what;
  }
  Answer no_token = Do("POST", "/_/upload", {{"Content-Type", "multipart/form-data; boundary=b"}},
                       Multipart("a.png", "x"));
  EXPECT_EQ(no_token.status, 403);
  EXPECT_TRUE(Listed("uploads/assets-trip-plan").empty());
  // Gone documents take no uploads.
  ASSERT_TRUE(base::Remove(tmp.Sub("site/Trip Plan.html")));
  Answer gone = Upload(Multipart("a.png", "x"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, UploadRefusal("That document does not exist.", "not-found"));
}

TEST_F(PageCallsHTTP, TheUploadLimitIsExact) {
  const std::string most(26214400, 'u');
  Answer fits = Upload(Multipart("big.bin", most));
  EXPECT_EQ(fits.status, 200) << fits.body;
  EXPECT_EQ(Read("uploads/assets-trip-plan/big-" + Hex(most, 6) + ".bin").size(), most.size());
  Answer over = Upload(Multipart("big2.bin", most + "v"));
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, UploadRefusal("Files are limited to 26214400 bytes.", "too-large"));
}

TEST_F(PageCallsHTTP, ReadingUploadsBack) {
  Answer svg = Upload(Multipart("pic.svg", "<svg/>"));
  ASSERT_EQ(svg.status, 200) << svg.body;
  Answer back = Do("GET", "/_/uploads/assets-trip-plan/pic-" + Hex("<svg/>", 6) + ".svg");
  EXPECT_EQ(back.status, 200);
  EXPECT_EQ(back.header.Get("Content-Disposition"), "attachment");
  EXPECT_EQ(back.header.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(back.header.Get("Content-Type"), "image/svg+xml");
  // Files planted by other means: markup as an attachment; no extension
  // as octet-stream; a link out of the uploads folder is not found.
  Write("uploads/assets-trip-plan/page.html", "<p>");
  Write("uploads/assets-trip-plan/README", "r");
  ASSERT_TRUE(base::Symlink(tmp.Sub("site/notes.html"), tmp.Sub("site/uploads/assets-trip-plan/linked.png")));
  EXPECT_EQ(Do("GET", "/_/uploads/assets-trip-plan/page.html").header.Get("Content-Disposition"), "attachment");
  EXPECT_EQ(Do("GET", "/_/uploads/assets-trip-plan/README").header.Get("Content-Type"), "application/octet-stream");
  const struct {
    std::string target;
    int status;
  } misses[] = {
      {"/_/uploads/assets-trip-plan/linked.png", 404},
      {"/_/uploads/assets-trip-plan/missing.png", 404},
      {"/_/uploads/assets-trip-plan/..%2f..%2fnotes.html", 400},
      {"/_/uploads/assets-trip-plan", 404},
  };
  for (const auto& m : misses) EXPECT_EQ(Do("GET", m.target).status, m.status) << m.target;
}

// A stored upload is read only from beneath the uploads folder with no link
// on the way: a link beside it, an assets folder swapped for a link (even
// one to another assets folder) and a pipe are missing, the pipe answered
// at once. The uploads folder itself may be a link, as the folder's
// layout has it: within the served folder it is followed, out of it to a
// place the folder may not reach it is refused.
TEST_F(PageCallsHTTP, UploadsOpenOnlyBeneathTheUploadsFolder) {
  const std::string site = tmp.Sub("site/");
  for (const char* dir : {"uploads/assets-trip-plan", "uploads/assets-other", "media/up/assets-trip-plan"})
    ASSERT_TRUE(base::MkdirAll(site + dir));
  Write("uploads/assets-trip-plan/pic.png", "mine");
  Write("uploads/assets-other/pic.png", "other");
  Write("media/up/assets-trip-plan/pic.png", "moved");
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("elsewhere/assets-trip-plan")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("elsewhere/assets-trip-plan/pic.png"), "elsewhere", 0644));
  ASSERT_EQ(::mkfifo((site + "uploads/assets-trip-plan/pipe.png").c_str(), 0644), 0);
  ASSERT_TRUE(base::Symlink("pic.png", site + "uploads/assets-trip-plan/inner.png"));
  const testing::LinkSwaps links{site};
  const std::string pic = "/_/uploads/assets-trip-plan/pic.png";
  struct Case {
    const char* what;
    std::function<void()> layout;
    std::string target;
    int status;
    const char* body;
  } cases[] = {
      {"a stored upload", [] {}, pic, 200, "mine"},
      {"a pipe", [] {}, "/_/uploads/assets-trip-plan/pipe.png", 404, "File not found"},
      {"a link beside it", [] {}, "/_/uploads/assets-trip-plan/inner.png", 404, "File not found"},
      {"the assets folder a link to another", [&] { links.Swap("uploads/assets-trip-plan", "assets-other"); }, pic,
       404, "File not found"},
      {"the assets folder a link out", [&] {
         links.PutBack("uploads/assets-trip-plan");
         links.Swap("uploads/assets-trip-plan", "../media/up/assets-trip-plan");
       },
       pic, 404, "File not found"},
      {"the assets folder back", [&] { links.PutBack("uploads/assets-trip-plan"); }, pic, 200, "mine"},
      {"the uploads folder a link within the served folder", [&] { links.Swap("uploads", "media/up"); }, pic, 200,
       "moved"},
      {"the uploads folder a link out of the served folder", [&] {
         links.PutBack("uploads");
         links.Swap("uploads", tmp.Sub("elsewhere"));
       },
       pic, 403, "Access denied"},
      {"the uploads folder back", [&] { links.PutBack("uploads"); }, pic, 200, "mine"},
  };
  for (const Case& c : cases) {
    c.layout();
    Answer a = Do("GET", c.target);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body, c.body) << c.what;
  }
}

TEST_F(PageCallsHTTP, DesktopActionsAreNotOffered) {
  const std::string not_offered = R"({"ok":false,"message":"These actions are not available."})";
  for (std::string_view action : {"export", "reveal", "versions-folder", "code-editor", "duplicate"}) {
    Answer a = Do("POST", fmt::format("/_/{}/{}", action, token));
    EXPECT_EQ(a.status, 404) << action;
    EXPECT_EQ(a.body, not_offered) << action;
  }
  Answer foreign = Do("POST", "/_/export/" + std::string(43, 'A'));
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, R"({"ok":false,"message":"Save token does not match this document."})");
  ASSERT_TRUE(base::Remove(tmp.Sub("site/Trip Plan.html")));
  EXPECT_EQ(Do("POST", "/_/export/" + token).body, R"({"ok":false,"message":"No document named."})");
}

TEST_F(PageCallsHTTP, UnsavedReports) {
  const std::string path = tmp.Sub("site/Trip Plan.html");
  Answer a = Do("POST", "/_/unsaved/" + token, {}, R"({"tab":"t-1","seq":4,"unsaved":true})");
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(a.body, "");
  Answer app = Do("POST", "/_/unsaved/" + token, {{"User-Agent", "Mozilla FernwickApp/1.0"}},
                  R"({"tab":"t-1","seq":5,"unsaved":true,"frozen":true})");
  EXPECT_EQ(app.status, 204);
  Answer bad = Do("POST", "/_/unsaved/" + token, {}, R"({"tab":"","seq":1,"unsaved":true})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, unsavedreport::kBadFields);
  Answer foreign = Do("POST", "/_/unsaved/" + token, {{"Document-URL", PageURL("/notes.html")}},
                      R"({"tab":"t","seq":1,"unsaved":true})");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, "Save token does not match this document.");
  // A deleted page: no longer unsaved is accepted, unsaved is not found.
  ASSERT_TRUE(base::Remove(path));
  EXPECT_EQ(Do("POST", "/_/unsaved/" + token, {}, R"({"tab":"t-1","seq":6,"unsaved":false})").status, 204);
  Answer gone = Do("POST", "/_/unsaved/" + token, {}, R"({"tab":"t-1","seq":7,"unsaved":true})");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "File not found");
  EXPECT_EQ(Heard(), (std::vector<std::string>{
                         "unsaved " + path + " t-1 4 true false false",
                         "unsaved " + path + " t-1 5 true true true",
                         "unsaved " + path + " t-1 6 false false false",
                     }));
}

TEST_F(PageCallsHTTP, AppActionsAndOpeningPaths) {
  const std::string path = tmp.Sub("site/Trip Plan.html");
  EXPECT_EQ(Do("POST", "/_/install-app/" + token).body, R"({"ok":true})");
  {
    std::lock_guard lk(script->mu);
    script->refusal = "Apps are turned off.";
  }
  Answer refused = Do("POST", "/_/open-app/" + token);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"ok":false,"message":"Apps are turned off."})");
  {
    std::lock_guard lk(script->mu);
    script->fail = true;
  }
  Answer failed = Do("POST", "/_/install-app/" + token);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"ok":false,"message":"Couldn't install this HTML file as an app."})");
  EXPECT_EQ(Do("POST", "/_/install-app/" + std::string(43, 'A')).status, 403);

  EXPECT_EQ(Do("POST", "/_/open/" + token, {}, R"({"action":"reveal","path":"/tmp"})").body, R"({"ok":true})");
  Answer no = Do("POST", "/_/open/" + token, {}, R"({"action":"reveal","path":"/etc"})");
  EXPECT_EQ(no.status, 403);
  EXPECT_EQ(no.body, R"({"ok":false,"message":"Not that one."})");
  for (const std::string& body : {std::string("[1]"), std::string(R"({"path":5})"), std::string("{"),
                                  R"({"path":")" + std::string(8200, 'p') + R"("})"}) {
    Answer bad = Do("POST", "/_/open/" + token, {}, body);
    EXPECT_EQ(bad.status, 400) << body.substr(0, 20);
    EXPECT_EQ(bad.body, R"({"ok":false,"message":"The request is not valid."})");
  }
  EXPECT_EQ(Heard(), (std::vector<std::string>{"install " + path, "open-app " + path, "install " + path,
                                               "open " + path + " reveal /tmp", "open " + path + " reveal /etc"}));
}

TEST_F(PageCallsHTTP, PageCallsAreRelayed) {
  const std::string not_available = R"({"ok":false,"message":"This action is not available."})";
  const std::string mismatch = R"({"ok":false,"message":"Save token does not match this document."})";
  Answer call = Do("POST", "/_/page-call/" + token, {}, R"({"op":"x"})");
  EXPECT_EQ(call.status, 207);
  EXPECT_EQ(call.body, R"({"bytes":10})");
  EXPECT_EQ(call.header.Get("Content-Type"), "application/json");
  EXPECT_EQ(call.header.Get("Cache-Control"), "no-store");
  {
    std::lock_guard lk(script->mu);
    EXPECT_EQ(script->ref.path, tmp.Sub("site/Trip Plan.html"));
    EXPECT_EQ(script->ref.root, tmp.Sub("site"));
    EXPECT_EQ(script->ref.canonical_root, tmp.Sub("site"));
    EXPECT_EQ(script->ref.document_url, PageURL());
  }
  const struct {
    std::string what;
    std::string target;
    Headers hdr;
    int status;
    std::string body;
  } refusals[] = {
      {"an app window", "/_/page-call/" + token, {{"User-Agent", "Mozilla FernwickApp/1"}}, 404, not_available},
      {"no Sec-Fetch-Site", "/_/page-call/" + token, {{"Sec-Fetch-Site", ""}}, 403, mismatch},
      {"no page address", "/_/page-call/" + token, {{"Document-URL", ""}}, 403, mismatch},
      {"another page", "/_/page-call/" + token, {{"Document-URL", PageURL("/notes.html")}}, 403, mismatch},
      {"an unknown token", "/_/page-call/" + std::string(43, 'A'), {}, 403, mismatch},
      {"service from an app window", "/_/service-call/" + token, {{"User-Agent", "FernwickApp/2"}}, 404,
       not_available},
  };
  for (const auto& c : refusals) {
    Answer a = Do("POST", c.target, c.hdr, "{}");
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body, c.body) << c.what;
  }
  EXPECT_EQ(Do("POST", "/_/service-call/" + token, {}, "{}").status, 200);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"page-call 10", "service-call 2"}));
}

// The call carries the folder's canonical path, resolved at mount, only
// while it still is one: a folder replaced by a link since leads its pages
// elsewhere, and the call is refused before it reaches the hook.
TEST_F(PageCallsHTTP, TheFoldersCanonicalPathGoesWithTheCallWhileItHolds) {
  EXPECT_EQ(Do("POST", "/_/page-call/" + token, {}, "{}").status, 207);
  {
    std::lock_guard lk(script->mu);
    EXPECT_EQ(script->ref.canonical_root, tmp.Sub("site"));
  }

  // The real folder moves away and a link to another folder takes its place.
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("other")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("other/Trip Plan.html"), "<!doctype html><html><body>x</body></html>", 0644));
  ASSERT_TRUE(base::Rename(tmp.Sub("site"), tmp.Sub("site-old")));
  ASSERT_TRUE(base::Symlink(tmp.Sub("other"), tmp.Sub("site")));
  EXPECT_NE(Do("POST", "/_/page-call/" + token, {}, "{}").status, 207);
  EXPECT_NE(Do("POST", "/_/service-call/" + token, {}, "{}").status, 200);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"page-call 2"}));
}

TEST_F(PageCallsHTTP, CallBodiesHaveExactLimits) {
  const std::string invalid = R"({"ok":false,"message":"The request is not valid."})";
  const std::string page(17825792, 'p');
  EXPECT_EQ(Do("POST", "/_/page-call/" + token, {}, page).body, R"({"bytes":17825792})");
  Answer over = Do("POST", "/_/page-call/" + token, {}, page + "p");
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(over.body, invalid);
  const std::string service(4259840, 's');
  EXPECT_EQ(Do("POST", "/_/service-call/" + token, {}, service).status, 200);
  EXPECT_EQ(Do("POST", "/_/service-call/" + token, {}, service + "s").body, invalid);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"page-call 17825792", "service-call 4259840"}));
}

TEST_F(PageCallsHTTP, EventsArriveOneLineAtATime) {
  for (std::string_view route : {"/_/page-events/", "/_/service-events/"}) {
    {
      std::lock_guard lk(script->mu);
      script->lines_read = 0;
      script->sent.clear();
    }
    http::PlainRequest req;
    req.port = host->port;
    req.target = std::string(route) + token;
    req.header.Set("Host", host->public_host);
    req.header.Set("Sec-Fetch-Site", "same-origin");
    req.header.Set("Document-URL", PageURL());
    req.timeout = std::chrono::seconds(60);
    auto resp = client.Do(req);
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ((*resp)->status, 200);
    EXPECT_EQ((*resp)->header.Get("Content-Type"), "application/x-ndjson");
    EXPECT_EQ((*resp)->header.Get("Cache-Control"), "no-store");
    EXPECT_EQ((*resp)->header.Get("X-Content-Type-Options"), "nosniff");
    std::string got;
    char buf[256];
    for (int line = 1; line <= 3; line++) {
      while (std::count(got.begin(), got.end(), '\n') < line) {
        auto n = (*resp)->body().Read(buf, sizeof buf);
        ASSERT_TRUE(n) << n.error().message();
        ASSERT_GT(*n, 0u) << "the stream ended after " << got;
        got.append(buf, *n);
      }
      {
        // The line came before the hook made the next event.
        std::lock_guard lk(script->mu);
        EXPECT_EQ(script->sent.size(), static_cast<size_t>(line)) << route;
      }
      script->Read(line);
    }
    EXPECT_EQ(got, "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n") << route;
  }
}

TEST_F(PageCallsHTTP, AliasHostsReachPageCallsButNotServices) {
  auto front = host->host->Front("r1");
  for (auto [target, status] : {std::pair{"/_/page-call/", 207}, std::pair{"/_/service-call/", 404}}) {
    http::Request r = http::Request::Make("POST", std::string(target) + token, "{}");
    const std::string alias = "myapp.fernwick.localhost:" + std::to_string(host->port);
    r.host = alias;
    r.header.Set("Host", alias);
    r.header.Set("Sec-Fetch-Site", "same-origin");
    r.header.Set("Document-URL", "http://" + alias + "/Trip%20Plan.html");
    servedfront::WithAliasHost(r, alias);
    http::ResponseRecorder w;
    front->ServeHTTP(w, r);
    EXPECT_EQ(w.status(), status) << target << " " << w.body();
  }
}

TEST_F(PageCallsHTTP, PageState) {
  const std::string gen(32, 'a');
  const std::string script_tag = R"(<script type="application/json" data-wisp="blockeditor live">{"s":1}</script>)";
  const std::string file =
      R"(<!doctype html><html><body><article data-blockeditor data-rev="r7"><p>x</p></article></body></html>)";
  Write("notes.html", file);
  const std::string notes = host->host->Front("r1")->TokenFor("notes.html");
  const std::string target = "/_/blockeditor-state/" + notes;
  const Headers page{{"Document-URL", PageURL("/notes.html")}};
  auto with = [&](Headers h, std::pair<std::string, std::string> more) {
    h.push_back(std::move(more));
    return h;
  };
  const std::string tag = specwire::Etag(file);

  Answer required = Do("GET", target, page);
  EXPECT_EQ(required.status, 428);
  EXPECT_EQ(required.body, R"({"error":"page state unavailable","code":"precondition-required"})");
  EXPECT_EQ(required.header.Get("Cache-Control"), "no-store");
  for (std::string_view bad : {"*", "\"0000000000000000\"", "a, b"}) {
    Answer a = Do("GET", target, with(page, {"If-Match", std::string(bad)}));
    EXPECT_EQ(a.status, 412) << bad;
    EXPECT_EQ(a.body, R"({"error":"page state unavailable","code":"etag-mismatch","etag":")" + tag + "\"}") << bad;
    EXPECT_EQ(a.header.Get("ETag"), tag) << bad;
  }
  Answer none = Do("GET", target, with(page, {"If-Match", tag}));
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, R"({"error":"page state unavailable","code":"no-blockeditor-state","etag":")" + tag + "\"}");

  // A record stored for the page's revision.
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta/blockeditor-state")));
  const std::string record_tag = script_tag;
  json::Object stored{{"v", json::Value(1)},
                      {"rev", json::Value("r7")},
                      {"tag", json::Value(record_tag)},
                      {"generation", json::Value(gen)}};
  Write(".corvanta/blockeditor-state/notes.html.json",
        served::EncodeState(served::PageState{1, "r7", record_tag, gen, std::nullopt}));
  const std::string logical = served::ComposePage(file, served::PageRecord{1, "r7", record_tag});
  const std::string now = specwire::Etag(logical);
  Answer stale = Do("GET", target, with(page, {"If-Match", tag}));
  EXPECT_EQ(stale.status, 412) << "the tag is that of the composed page";
  Answer got = Do("GET", target, with(page, {"If-Match", now}));
  EXPECT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.body, R"({"version":1,"documentId":null,"generation":")" + gen + R"(","etag":")" + now +
                          R"(","stateHash":")" + base::Sha256Hex(record_tag) + R"(","tag":)" +
                          *servedfront::JsonStringify(json::Value(record_tag)) + "}");
  EXPECT_EQ(got.header.Get("ETag"), now);

  // Without a token the page address names the document; tokens are checked.
  EXPECT_EQ(Do("GET", "/_/blockeditor-state", with(page, {"If-Match", now})).status, 200);
  EXPECT_EQ(Do("GET", "/_/blockeditor-state", {{"Document-URL", ""}, {"If-Match", now}}).body,
            R"({"error":"page state unavailable","code":"no-blockeditor-state"})");
  EXPECT_EQ(Do("GET", "/_/blockeditor-state/" + std::string(43, 'A'), with(page, {"If-Match", now})).status, 401);
  EXPECT_EQ(Do("GET", "/_/blockeditor-state/" + token, with(page, {"If-Match", now})).status, 403);
}

TEST(PageCallsWithoutHooks, AnswerNotAvailable) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::WriteFile(tmp.Sub("a.html"), "<html></html>", 0644));
  testing::TestHost host(tmp.path());
  ASSERT_EQ(host.error, "");
  const std::string token = host.host->Front("r1")->TokenFor("a.html");
  http::PlainClient client;
  const struct {
    std::string target, body;
  } cases[] = {
      {"/_/page-call/" + token, R"({"ok":false,"message":"This action is not available."})"},
      {"/_/service-call/" + token, R"({"ok":false,"message":"This action is not available."})"},
      {"/_/open/" + token, R"({"ok":false,"message":"This action is not available."})"},
      {"/_/install-app/" + token, R"({"ok":false,"message":"Couldn't install this HTML file as an app."})"},
      {"/_/open-app/" + token, R"({"ok":false,"message":"Couldn't open the app."})"},
  };
  for (const auto& c : cases) {
    http::PlainRequest req;
    req.method = "POST";
    req.port = host.port;
    req.target = c.target;
    req.header.Set("Host", host.public_host);
    req.header.Set("Sec-Fetch-Site", "same-origin");
    req.header.Set("Document-URL", "http://" + host.public_host + "/a.html");
    req.body = "{}";
    auto a = client.Fetch(req, 1 << 16);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 404) << c.target;
    EXPECT_EQ(a->body, c.body) << c.target;
  }
  // Without a hook the report is still accepted.
  http::PlainRequest req;
  req.method = "POST";
  req.port = host.port;
  req.target = "/_/unsaved/" + token;
  req.header.Set("Host", host.public_host);
  req.header.Set("Sec-Fetch-Site", "same-origin");
  req.header.Set("Document-URL", "http://" + host.public_host + "/a.html");
  req.body = R"({"tab":"t","seq":1,"unsaved":true})";
  auto a = client.Fetch(req, 1 << 16);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 204);
}

}  // namespace
}  // namespace fernwick::servedhost

namespace fernwick::servedhost {
namespace {

// The live-room service uploads into a folder it names, or for a document
// it names, with its bearer secret instead of a page's token.
TEST(ServiceUploads, GoToTheFolderItNames) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/docs/My Pics")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("site/Read Me!.html"), "<html></html>", 0644));
  testing::TestHostFlags flags;
  flags.service = true;
  testing::TestHost host(tmp.Sub("site"), std::move(flags));
  ASSERT_EQ(host.error, "");
  const std::string secret(64, 'b');
  ASSERT_TRUE(host.host->SetServicePeer("http://127.0.0.1:9", secret, std::string(16, 'c')));
  http::PlainClient client;
  auto upload = [&](Headers hdr, std::string_view name, std::string_view content) {
    http::PlainRequest req;
    req.method = "POST";
    req.port = host.port;
    req.target = "/_/upload";
    req.header.Set("Host", host.public_host);
    req.header.Set("Authorization", "Bearer " + secret);
    req.header.Set("Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary));
    for (auto& [k, v] : hdr) req.header.Set(k, v);
    const std::string body = Multipart(name, content);
    req.body = body;
    auto a = client.Fetch(req, 1 << 16);
    EXPECT_TRUE(a);
    return a ? std::pair(a->status, a->body) : std::pair(0, std::string());
  };
  auto answer = [](const std::string& name, const std::string& url, size_t bytes) {
    return R"({"msg":"Uploaded","msgType":"success","uploads":[{"name":")" + name + R"(","url":")" + url +
           R"(","bytes":)" + std::to_string(bytes) + R"(,"access":"local"}]})";
  };
  const std::string pic = "pic é-" + Hex("P", 6) + ".png";
  EXPECT_EQ(upload({{"Upload-Folder", "docs/My%20Pics"}}, "pic é.png", "P"),
            std::pair(200, answer(pic, "/docs/My%20Pics/pic%20%C3%A9-" + Hex("P", 6) + ".png", 1)));
  EXPECT_EQ(base::ReadFile(tmp.Sub("site/docs/My Pics/" + pic)).value_or(""), "P");
  EXPECT_EQ(upload({{"Upload-Folder", "/"}}, "root.txt", "R"),
            std::pair(200, answer("root-" + Hex("R", 6) + ".txt", "/root-" + Hex("R", 6) + ".txt", 1)));
  EXPECT_EQ(upload({{"Document-URL", "/Read%20Me!.html"}}, "d.txt", "D"),
            std::pair(200, answer("d-" + Hex("D", 6) + ".txt",
                                  "/_/uploads/assets-read-me/d-" + Hex("D", 6) + ".txt", 1)));
  const struct {
    std::string folder;
    int status;
    std::string body;
  } refusals[] = {
      {".corvanta", 404, UploadRefusal("File not found", "not-found")},
      {"missing", 404, UploadRefusal("That folder does not exist.", "not-found")},
      {"a%zz", 400, UploadRefusal("Invalid upload folder", "bad-request")},
  };
  for (const auto& c : refusals)
    EXPECT_EQ(upload({{"Upload-Folder", c.folder}}, "x.txt", "x"), std::pair(c.status, c.body)) << c.folder;
  EXPECT_EQ(upload({}, "x.txt", "x"), std::pair(400, UploadRefusal("Document-URL header required.", "bad-request")));
}

}  // namespace
}  // namespace fernwick::servedhost
