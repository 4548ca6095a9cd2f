// A served folder's front as a browser or curl meets it: a test host on
// 127.0.0.1, requests with the folder's Host header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/served/host/host_requests_testing.h"
#include "core/carried/page_runtime/releases.h"
#include "core/served/assets/product_fs.h"
#include "core/served/host/link_swaps_testing.h"
#include "core/served/host/test_host.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"

namespace fernwick::servedhost {
namespace {

using testing::Answer;
using testing::Headers;

class FrontHTTP : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"docs", "docs.html", "Assets-Trip", "pics", ".corvanta/conflicts", "outside"})
      ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/" + std::string(dir))));
    Write("notes.txt", "hello");
    Write("notes.html", "<!doctype html><html><body>notes</body></html>");
    Write("NOTES.HTML", "<html>upper</html>");
    Write("stranger.html", "<html>stranger</html>");
    Write("thousand.bin", std::string(1000, 'x'));
    Write("README", "readme");
    Write("app.mjs", "export {}");
    Write("x.ts", "ts");
    Write("data.json", "{}");
    Write("pics/logo.svg", "<svg/>");
    Write("pics/logo.png", "png");
    Write("Assets-Trip/p.html", "<p>upload</p>");
    Write("docs/a.txt", "a");
    Write(".corvanta/conflicts/notes.html", "<html>theirs</html>");
    Write("outside/secret.html", "<html>secret</html>");
    ASSERT_TRUE(base::Symlink("../../outside/secret.html", tmp.Sub("site/.corvanta/conflicts/linked.html")));
    testing::TestHostFlags flags;
    flags.strangers.insert(tmp.Sub("site/stranger.html"));
    flags.held["notes.html"] = ".corvanta/conflicts/notes.html";
    flags.held["linked.html"] = ".corvanta/conflicts/linked.html";
    flags.held["escape.html"] = ".corvanta/conflicts/../../outside/secret.html";
    flags.held["pipe.html"] = ".corvanta/conflicts/pipe.html";
    flags.held["inner.html"] = ".corvanta/conflicts/inner.html";
    flags.held["secret.html"] = ".corvanta/conflicts/secret.html";
    host = std::make_unique<testing::TestHost>(tmp.Sub("site"), std::move(flags));
    ASSERT_EQ(host->error, "");
  }
  void Write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/" + rel), data, 0644));
  }
  Answer Do(std::string_view method, std::string_view target, const Headers& hdr = {}) {
    return testing::Ask(client, *host, method, target, hdr, {}, 1 << 20);
  }
  std::string FramePolicy() const {
    return fmt::format("frame-ancestors 'self' http://fernwick.localhost:{} http://*.localhost:{}", host->port,
                       host->port);
  }
  std::string StatTag(const std::string& rel) {
    struct stat st {};
    EXPECT_EQ(::stat(tmp.Sub("site/" + rel).c_str(), &st), 0);
    const int64_t ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return fmt::format("W/\"{:x}-{:x}\"", st.st_size, (ns + 500'000) / 1'000'000);
  }

  base::ScopedTempDir tmp;
  std::unique_ptr<testing::TestHost> host;
  http::PlainClient client;
};

TEST_F(FrontHTTP, AFileIsSentAsExpressSendsIt) {
  Answer a = Do("GET", "/notes.txt");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "hello");
  const std::string tag = StatTag("notes.txt");
  const std::pair<const char*, std::string> want[] = {
      {"X-Powered-By", "Express"}, {"Content-Type", "text/plain; charset=UTF-8"}, {"X-Content-Type-Options", "nosniff"},
      {"Accept-Ranges", "bytes"},  {"Cache-Control", "public, max-age=0"},        {"ETag", tag},
      {"Content-Length", "5"},     {"Content-Security-Policy", FramePolicy()},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(a.header.Get(name), value) << name;
  EXPECT_TRUE(a.header.Has("Last-Modified"));

  Answer cached = Do("GET", "/notes.txt", {{"If-None-Match", tag}});
  EXPECT_EQ(cached.status, 304);
  EXPECT_FALSE(cached.header.Has("Content-Type"));
  EXPECT_FALSE(cached.header.Has("Content-Length"));
  EXPECT_EQ(cached.body, "");
  EXPECT_EQ(Do("GET", "/notes.txt", {{"If-None-Match", tag}, {"Cache-Control", "no-cache"}}).status, 200);
  EXPECT_EQ(Do("GET", "/notes.txt", {{"If-Modified-Since", a.header.Get("Last-Modified")}}).status, 304);
  Answer failed = Do("GET", "/notes.txt", {{"If-Match", "\"x\""}});
  EXPECT_EQ(failed.status, 412);
  EXPECT_EQ(failed.body, "Internal server error");
  EXPECT_EQ(failed.header.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(Do("GET", "/notes.txt", {{"If-Match", tag}}).status, 200);
  Answer head = Do("HEAD", "/notes.txt");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header.Get("Content-Length"), "5");
  EXPECT_EQ(head.body, "");
}

TEST_F(FrontHTTP, ByteRanges) {
  const std::string tag = StatTag("thousand.bin");
  struct Case {
    std::vector<std::pair<std::string, std::string>> hdr;
    int status;
    std::string content_range;
    size_t length;
  } cases[] = {
      {{{"Range", "bytes=0-99,100-199"}}, 206, "bytes 0-199/1000", 200},
      {{{"Range", "bytes=0-9,20-29"}}, 200, "", 1000},
      {{{"Range", "bytes=-100"}}, 206, "bytes 900-999/1000", 100},
      {{{"Range", "bytes=1000-"}}, 416, "bytes */1000", 21},
      {{{"Range", "bytes=abc"}}, 416, "bytes */1000", 21},
      {{{"Range", "items=0-1"}}, 200, "", 1000},
      {{{"Range", "bytes=5-9"}, {"If-Range", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 200, "", 1000},
      {{{"Range", "bytes=5-9"}, {"If-Range", "W/\"other\""}}, 200, "", 1000},
      {{{"Range", "bytes=5-9"}, {"If-Range", tag}}, 206, "bytes 5-9/1000", 5},
  };
  for (const Case& c : cases) {
    Answer a = Do("GET", "/thousand.bin", c.hdr);
    const std::string what = c.hdr[0].second + (c.hdr.size() > 1 ? " " + c.hdr[1].second : "");
    EXPECT_EQ(a.status, c.status) << what;
    EXPECT_EQ(a.header.Get("Content-Range"), c.content_range) << what;
    EXPECT_EQ(a.body.size(), c.length) << what;
    if (c.status == 416) {
      EXPECT_EQ(a.body, "Internal server error") << what;
    }
  }
  EXPECT_EQ(Do("GET", "/thousand.bin", {{"Range", "bytes=-100"}}).body, std::string(100, 'x'));
}

// A sparse file past 4 GiB: ranges far into it come back whole and exact.
TEST_F(FrontHTTP, LargeFilesAreSentInSections) {
  const std::string path = tmp.Sub("site/video.mp4");
  ASSERT_TRUE(base::WriteFile(path, "", 0644));
  ASSERT_EQ(::truncate(path.c_str(), (int64_t{5} << 30) + 5), 0);
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "tail!", 5, int64_t{5} << 30), 5);
    ::close(fd);
  }
  Answer a = Do("GET", "/video.mp4", {{"Range", "bytes=5368709118-"}});
  EXPECT_EQ(a.status, 206);
  EXPECT_EQ(a.header.Get("Content-Range"), "bytes 5368709118-5368709124/5368709125");
  EXPECT_EQ(a.body, std::string("\0\0tail!", 7));
  EXPECT_EQ(a.header.Get("Content-Type"), "video/mp4");
  Answer head = Do("HEAD", "/video.mp4");
  EXPECT_EQ(head.header.Get("Content-Length"), "5368709125");
  // A page too large to hold (larger than any a save may write) is sent
  // from its file as it is.
  ASSERT_TRUE(base::WriteFile(tmp.Sub("site/huge.html"), "", 0644));
  ASSERT_EQ(::truncate(tmp.Sub("site/huge.html").c_str(), 25 << 20), 0);
  Answer page = Do("GET", "/huge.html", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(page.status, 206);
  EXPECT_EQ(page.header.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body, std::string(10, '\0'));
}

TEST_F(FrontHTTP, MissingFilesAndErrors) {
  Answer a = Do("GET", "/nosuch.txt");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, "File not found");
  EXPECT_EQ(a.header.Get("ETag"), "W/\"e-oi6cO2qfXHDeT3akZIEOy6H7l8M\"");
  EXPECT_EQ(a.header.Get("X-Powered-By"), "Express");
  EXPECT_EQ(a.header.Get("Content-Security-Policy"), FramePolicy());
  EXPECT_EQ(Do("GET", "/.corvanta/conflicts/notes.html").status, 404);
  EXPECT_EQ(Do("GET", "/%C3%28.txt").body, "Bad request");
  EXPECT_EQ(Do("GET", "/notes.txt/more").status, 404);
}

TEST_F(FrontHTTP, PathTable) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    std::string header;  // "Name: value" that must be present, or ""
    std::string body;    // the body, or "" when not checked
  } cases[] = {
      // (Pages carry their entity tag and save token: see the checks below.)
      {"GET", "/notes.html/x", 200, "Content-Type: text/html; charset=utf-8", ""},
      {"GET", "/NOTES.HTML/x", 200, "Content-Type: text/html; charset=utf-8", ""},
      {"GET", "/notes.html.bak", 404, "", "File not found"},
      {"GET", "/docs", 200, "Content-Type: text/html; charset=utf-8", ""},
      {"GET", "/docs/", 200, "", ""},
      {"GET", "/docs.html", 404, "", "File not found"},
      {"GET", "/README", 200, "Content-Type: application/octet-stream", "readme"},
      {"GET", "/app.mjs", 200, "Content-Type: application/javascript; charset=UTF-8", ""},
      {"GET", "/data.json", 200, "Content-Type: application/json; charset=UTF-8", ""},
      {"GET", "/x.ts", 200, "Content-Type: video/mp2t", ""},
      {"GET", "/pics/logo.png", 200, "Content-Type: image/png", ""},
      {"GET", "/pics/logo.svg", 200, "Content-Disposition: attachment", ""},
      {"GET", "/Assets-Trip/p.html", 200, "Content-Disposition: attachment", "<p>upload</p>"},
      {"GET", "/stranger.html", 200, "Content-Security-Policy: sandbox", ""},
      {"GET", "/_/nope", 404, "", "File not found"},
      {"GET", "/_/save/a.b", 404, "", "File not found"},
      {"HEAD", "/_/page-events/t", 404, "", ""},
      {"GET", "/__templates/directory-listing.css", 200, "Content-Type: text/css; charset=utf-8", ""},
      {"GET", "/__templates/x.js", 404, "", "Not found"},
      {"GET", "/favicon.ico", 200, "Content-Type: image/x-icon", ""},
      {"GET", "/favicon.ico/", 200, "Content-Type: image/x-icon", ""},
      {"GET", "/favicon.svg", 200, "Content-Type: image/svg+xml", ""},
      {"GET", "/_/sync/worker.js", 200, "Content-Type: application/javascript; charset=UTF-8", ""},
      {"GET", "/_/sync/theirs/notes.html", 200, "Content-Security-Policy: " + FramePolicy() + "; sandbox",
       "<html>theirs</html>"},
      {"GET", "/_/sync/theirs/linked.html", 404, "", "File not found"},
      {"GET", "/_/sync/theirs/escape.html", 404, "", "File not found"},
      {"GET", "/_/sync/theirs/unknown.html", 404, "", "File not found"},
      {"GET", "/_/wispjs/0.0.1/wisp.js", 404, "Cache-Control: no-store", "Not found"},
      {"GET", "/_/versions/notes.html", 200, "Cache-Control: no-store",
       R"({"ok":true,"name":"notes.html","versions":[]})"},
      {"GET", "/_/page-events/t", 404, "", R"({"ok":false,"message":"This action is not available."})"},
  };
  for (const Case& c : cases) {
    Answer a = Do(c.method, c.target);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    if (!c.header.empty()) {
      const size_t colon = c.header.find(": ");
      EXPECT_EQ(a.header.Get(c.header.substr(0, colon)), c.header.substr(colon + 2)) << c.target;
    }
    if (!c.body.empty()) {
      EXPECT_EQ(a.body, c.body) << c.target;
    }
    if (std::string_view(c.target) != "/stranger.html" && !std::string_view(c.target).starts_with("/_/sync/theirs/")) {
      EXPECT_EQ(a.header.Get("Content-Security-Policy"), FramePolicy()) << c.target;
    }
  }
  // A page path with more behind it is the page; its source is the stored
  // document with its entity tag.
  struct Page {
    const char* target;
    std::string stored;
    std::string tagged;
  } pages[] = {
      {"/notes.html/x", "<!doctype html><html><body>notes</body></html>",
       "<!doctype html><html documentetag=\"{}\"><body>notes</body></html>"},
      {"/NOTES.HTML/x", "<html>upper</html>", "<html documentetag=\"{}\">upper</html>"}};
  for (const Page& p : pages) {
    Answer a = Do("GET", p.target, {{"Wisp-Source", "1"}});
    EXPECT_EQ(a.body, fmt::format(fmt::runtime(p.tagged), base::Sha256Hex(p.stored).substr(0, 16))) << p.target;
  }
  Answer stranger = Do("GET", "/stranger.html");
  EXPECT_EQ(stranger.header.Values("Content-Security-Policy").size(), 1u);
  Answer listing = Do("GET", "/docs/");
  EXPECT_NE(listing.body.find("href=\"/docs/a.txt\""), std::string::npos) << listing.body;
  EXPECT_NE(listing.body.find("/__templates/directory-listing.css"), std::string::npos);
  Answer root = Do("GET", "/");
  EXPECT_NE(root.body.find("href=\"/docs\""), std::string::npos);
}

// A held copy is opened beneath the served folder with no link on the way:
// a folder swapped for a link that leads out of it, a link that stays
// inside and a pipe are all missing (the pipe answered at once, never
// waited on), and the copy comes back once the real folders are back.
TEST_F(FrontHTTP, HeldCopiesOpenOnlyBeneathTheFolder) {
  ASSERT_EQ(::mkfifo(tmp.Sub("site/.corvanta/conflicts/pipe.html").c_str(), 0644), 0);
  ASSERT_TRUE(base::Symlink("notes.html", tmp.Sub("site/.corvanta/conflicts/inner.html")));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("elsewhere/conflicts")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("elsewhere/conflicts/notes.html"), "<html>elsewhere</html>", 0644));
  const testing::LinkSwaps links{tmp.Sub("site/")};
  struct Case {
    const char* what;
    std::function<void()> layout;
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"a pipe", [] {}, "/_/sync/theirs/pipe.html", 404, "File not found"},
      {"a link inside", [] {}, "/_/sync/theirs/inner.html", 404, "File not found"},
      {"the metadata folder a link out", [&] { links.Swap(".corvanta", tmp.Sub("elsewhere")); },
       "/_/sync/theirs/notes.html", 404, "File not found"},
      {"the metadata folder back", [&] { links.PutBack(".corvanta"); }, "/_/sync/theirs/notes.html", 200,
       "<html>theirs</html>"},
      {"the conflicts folder a link out", [&] { links.Swap(".corvanta/conflicts", tmp.Sub("elsewhere/conflicts")); },
       "/_/sync/theirs/notes.html", 404, "File not found"},
      {"the conflicts folder a link inside", [&] {
         links.PutBack(".corvanta/conflicts");
         links.Swap(".corvanta/conflicts", "../outside");
       },
       "/_/sync/theirs/secret.html", 404, "File not found"},
      {"the conflicts folder back", [&] { links.PutBack(".corvanta/conflicts"); }, "/_/sync/theirs/notes.html", 200,
       "<html>theirs</html>"},
  };
  for (const Case& c : cases) {
    c.layout();
    Answer a = Do("GET", c.target);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body, c.body) << c.what;
  }
}

TEST_F(FrontHTTP, RuntimeFilesCarryTheirDigest) {
  const auto& table = host->host->Handler("r1");
  ASSERT_TRUE(table);
  const auto& product = servedassets::Product();
  auto lock = product.runtime().ReadFile("lock.json");
  ASSERT_TRUE(lock);
  auto releases = wispruntime::LoadTable(product.runtime());
  ASSERT_TRUE(releases);
  const auto& release = releases->releases.at(releases->selected);
  auto file = release.files.find("wisp.js");
  ASSERT_NE(file, release.files.end());
  const std::string target = "/_/wispjs/" + releases->selected + "/wisp.js";
  Answer a = Do("GET", target);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header.Get("ETag"), "\"" + file->second.sha256 + "\"");
  EXPECT_EQ(base::Sha256Hex(a.body), file->second.sha256);
  EXPECT_EQ(a.header.Get("Cache-Control"), "public, max-age=31536000, immutable");
  Answer again = Do("GET", target, {{"If-None-Match", a.header.Get("ETag")}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
}

TEST_F(FrontHTTP, GateRefusals) {
  Answer wrong_origin = Do("POST", "/_/save/abc", {{"Origin", "http://evil.localhost"}});
  EXPECT_EQ(wrong_origin.status, 403);
  EXPECT_EQ(wrong_origin.body, R"({"msg":"Cross-origin requests are not allowed.","msgType":"error"})");
  Answer bare = Do("POST", "/_/save/abc");
  EXPECT_EQ(bare.status, 403) << "a page-only write from no page";
  Answer page = Do("POST", "/_/save/abc", {{"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(page.status, 403);
  EXPECT_EQ(page.body, R"({"msg":"Save token does not match this document.","msgType":"error"})")
      << "past the gate: the save route refuses an unknown token";
  Answer cookies = Do("GET", "/notes.txt");
  EXPECT_EQ(cookies.header.Values("Set-Cookie").size(), 2u);
}

}  // namespace
}  // namespace fernwick::servedhost
