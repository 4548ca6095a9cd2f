// Offline copies in the running program: the boot tag in served pages (and
// out of saved ones), the routes under /_/offline/, the store on disk, the
// host's own fetches from a test upstream and the settings.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "tests/host/dashboard_client.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kOpenLine = "Opening in default browser: ";
constexpr std::string_view kSameOrigin = "Sec-Fetch-Site: same-origin\r\n";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(56, 'q');

// The upstream, started on a free port, stopped with the test.
struct Upstream {
  base::Process proc;
  int port = 0;
  Upstream() {
    port = FreePort();
    base::ProcessOptions o;
    o.argv = {"node", FW_OFFLINE_UPSTREAM_JS, std::to_string(port)};
    auto p = base::Process::Start(o);
    EXPECT_TRUE(p) << p.error().message();
    if (p) proc = std::move(*p);
    for (int i = 0; i < 200 && Request(port, fmt::format("127.0.0.1:{}", port), "/_log", "GET", "", 2000).status != 200;
         i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~Upstream() {
    (void)proc.Signal(SIGKILL);
    (void)proc.Wait();
  }
  std::string Host() const { return fmt::format("127.0.0.1:{}", port); }
  std::string Log() { return Request(port, Host(), "/_log", "GET", "", 2000).body; }
  // Waits up to 10 s for text in the log.
  bool Saw(const std::string& text) {
    for (int i = 0; i < 200; i++) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

std::string Escaped(const std::string& url) {
  std::string out;
  for (char c : url) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

class OfflineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
    opened = RecordOpens(f);
    fs::create_directories(f.home + "/notes");
    doc = f.home + "/notes/page.html";
    std::ofstream(doc) << "<!doctype html><html><head><title>t</title></head><body><p>offline-77</p></body></html>\n";
    f.extra_env["FERNWICK_OFFLINE_TEST_UPSTREAM"] = up.Host();
    store = f.base + "/fernwick-cache/offline-copies";
  }
  // Starts the host on the document; the site's host name.
  std::string Start() {
    host = HostProcess::Start(f, {"--no-tray", doc});
    auto line = host->WaitForLine(std::string(kOpenLine));
    if (!line) return "";
    std::string url = line->substr(line->find(kOpenLine) + kOpenLine.size());
    std::string rest = url.substr(std::string("http://").size());
    return rest.substr(0, rest.find('/'));
  }
  RawAnswer Post(const std::string& site, const std::string& target, const std::string& body,
                 const std::string& extra = "") {
    return Request(port, site, target, "POST",
                   std::string(kSameOrigin) + extra + fmt::format("Content-Length: {}\r\n\r\n", body.size()) + body);
  }

  Upstream up;
  HostFolders f;
  int port = 0;
  std::string opened, doc, store;
  std::unique_ptr<HostProcess> host;
};

TEST_F(OfflineTest, PagesCarryTheBootTagAndTheRoutesAnswer) {
  const std::string site = Start();
  ASSERT_FALSE(site.empty());
  RawAnswer page = Request(port, site, "/notes/page.html", "GET", "Sec-Fetch-Dest: document\r\n");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<head><script src=\"/_/offline/boot.js\"></script><title>"), std::string::npos)
      << page.body.substr(0, 300);

  // A save that sends the tag back writes the page without it.
  auto attr = [&](const std::string& name) {
    size_t at = page.body.find(name + "=\"");
    if (at == std::string::npos) return std::string();
    at += name.size() + 2;
    return page.body.substr(at, page.body.find('"', at) - at);
  };
  const std::string token = attr("savetoken"), etag = attr("documentetag");
  ASSERT_FALSE(token.empty()) << page.body.substr(0, 400);
  const std::string edited = "<!doctype html><html><head><script src=\"/_/offline/boot.js\"></script><title>t</title>"
                             "</head><body><p>offline-78</p></body></html>\n";
  RawAnswer saved = Post(site, "/_/save/" + token, edited,
                         "If-Match: " + etag + "\r\nContent-Type: text/html; charset=utf-8\r\n");
  ASSERT_EQ(saved.status, 200) << saved.body;
  std::ifstream in(doc, std::ios::binary);
  const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(on_disk.find("offline-78"), std::string::npos) << on_disk;
  EXPECT_EQ(on_disk.find("/_/offline/boot.js"), std::string::npos) << on_disk;

  RawAnswer sw = Request(port, site, "/_/offline/sw.js");
  EXPECT_EQ(sw.status, 200);
  EXPECT_EQ(sw.header["content-type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(sw.header["cache-control"], "no-cache");
  EXPECT_EQ(sw.header["x-content-type-options"], "nosniff");
  EXPECT_EQ(sw.header["service-worker-allowed"], "/");
  RawAnswer sw_post = Request(port, site, "/_/offline/sw.js", "POST", "Content-Length: 0\r\n");
  EXPECT_EQ(sw_post.status, 405);
  EXPECT_EQ(sw_post.header["allow"], "GET, HEAD");
  RawAnswer has_cross = Request(port, site, "/_/offline/has", "POST", "Content-Length: 2\r\n\r\n[]");
  EXPECT_EQ(has_cross.status, 403);
  RawAnswer has = Post(site, "/_/offline/has", R"(["https://cdn.test/a.js"])");
  EXPECT_EQ(has.status, 200);
  EXPECT_EQ(has.body, "{\"held\":0}\n");
  EXPECT_EQ(has.header["cache-control"], "no-store");
  RawAnswer nope = Request(port, site, "/_/offline/nope", "GET", std::string(kSameOrigin));
  EXPECT_EQ(nope.status, 404);
  EXPECT_EQ(nope.body, "404 page not found\n");

  const std::string url = "https://cdn.test/a.png";
  ASSERT_EQ(Post(site, "/_/offline/store?url=" + Escaped(url) + "&dest=image", kPng,
                 "Wisp-Content-Type: image/png\r\n")
                .status,
            204);
  const std::string copy = "/_/offline/copy?url=" + Escaped(url);
  RawAnswer got = Request(port, site, copy, "GET", std::string(kSameOrigin));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.header["content-type"], "image/png");
  EXPECT_EQ(got.header["content-security-policy"], "default-src 'none'; sandbox");
  EXPECT_EQ(got.body, kPng);
  RawAnswer part = Request(port, site, copy, "GET", std::string(kSameOrigin) + "Range: bytes=0-9\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, kPng.substr(0, 10));
  EXPECT_EQ(part.header["content-range"], fmt::format("bytes 0-9/{}", kPng.size()));
  EXPECT_EQ(Request(port, site, copy, "GET", std::string(kSameOrigin) + "Sec-Fetch-Dest: image\r\n").status, 403);

  // On disk: the body under its digest, the origin's index within about 2 s.
  const std::string origin = base::ToLower(site.substr(0, site.find(':')));
  const std::string index = store + "/origins/o-" + origin + ".json";
  for (int i = 0; i < 100 && !fs::exists(index); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(index));
  int blobs = 0;
  for (const auto& e : fs::recursive_directory_iterator(store + "/blobs")) {
    if (!e.is_regular_file()) continue;
    blobs++;
    EXPECT_EQ(e.path().filename().string().size(), 64u);
    EXPECT_EQ(e.path().parent_path().filename().string(), e.path().filename().string().substr(0, 2));
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(blobs, 1);

  // Over the default per-file limit of 25 MiB: refused, nothing kept.
  RawAnswer big = Post(site, "/_/offline/store?url=" + Escaped("https://cdn.test/big.js"),
                       std::string(26214401, 'b'), "Wisp-Content-Type: text/javascript\r\n");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(Post(site, "/_/offline/has", R"(["https://cdn.test/big.js","https://cdn.test/a.png"])").body,
            "{\"held\":1}\n");
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST_F(OfflineTest, TheHostFetchesFromTheNamedUpstreamOnly) {
  Upstream unnamed;
  const std::string site = Start();
  ASSERT_FALSE(site.empty());
  const std::string base = "http://" + up.Host();
  const std::string list = fmt::format(
      R"([{{"url":"{0}/s.css","kind":"link"}},{{"url":"{0}/etag.js","kind":"script"}},{{"url":"{0}/r1","kind":"css"}},)"
      R"({{"url":"{0}/r0","kind":"css"}},{{"url":"http://{1}/never.js","kind":"script"}}])",
      base, unnamed.Host());
  ASSERT_EQ(Post(site, "/_/offline/nominate", list).status, 204);
  ASSERT_TRUE(up.Saw("\"/d3.css\""));
  const std::vector<std::string> held = {base + "/s.css",  base + "/d1.css", base + "/d2.css",
                                         base + "/d3.css", base + "/img.png", base + "/etag.js",
                                         base + "/r1"};
  std::string body = "[";
  for (const auto& u : held) body += (body.size() > 1 ? ",\"" : "\"") + u + "\"";
  body += "]";
  std::string answer;
  for (int i = 0; i < 100; i++) {
    answer = Post(site, "/_/offline/has", body).body;
    if (answer == fmt::format("{{\"held\":{}}}\n", held.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(answer, fmt::format("{{\"held\":{}}}\n", held.size()));
  std::string log = up.Log();
  EXPECT_EQ(log.find("\"/d4.css\""), std::string::npos) << log;  // depth 3 stored, not read
  EXPECT_EQ(Post(site, "/_/offline/has", "[\"" + base + "/r0\"]").body, "{\"held\":0}\n");  // a fifth redirect
  EXPECT_EQ(unnamed.Log(), "");
  // A held copy is asked for again with its tag, and the 304 keeps it.
  ASSERT_EQ(Post(site, "/_/offline/nominate", "[]").status, 204);
  ASSERT_EQ(Post(site, "/_/offline/store?url=" + Escaped(base + "/etag.js"), "").status, 204);
  EXPECT_TRUE(up.Saw("{\"path\":\"/etag.js\",\"inm\":\"\\\"v1\\\"\""));
  RawAnswer copy = Request(port, site, "/_/offline/copy?url=" + Escaped(base + "/etag.js"), "GET",
                           std::string(kSameOrigin));
  EXPECT_EQ(copy.body, "etag()\n");
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST_F(OfflineTest, SettingsReachTheStore) {
  const std::string site = Start();
  ASSERT_FALSE(site.empty());
  DashboardClient dash(port);
  ASSERT_TRUE(dash.Admit());
  auto offline = [&] {
    auto v = json::Read(dash.Api("GET", "/api/app/snapshot").body);
    EXPECT_TRUE(v);
    return v ? (*v)["offline"] : json::Value();
  };
  auto store_body = [&](const std::string& url, size_t size) {
    return Post(site, "/_/offline/store?url=" + Escaped(url), std::string(size, 'z'),
                "Wisp-Content-Type: text/javascript\r\n")
        .status;
  };
  auto held = [&](const std::string& url) { return Post(site, "/_/offline/has", "[\"" + url + "\"]").body; };
  const size_t over_default = 26214401;
  EXPECT_EQ(store_body("https://cdn.test/big.js", over_default), 413);
  // "full", limited to 100 MB: 104857600 bytes in all and per file.
  RawAnswer policy = dash.Act("prefs.set", R"({"key":"offlinePolicy","value":{"mode":"full","space":"500mb",)"
                                           R"("limited":true,"images":true,"video":false,"audio":false,"limitMB":100}})");
  ASSERT_EQ(policy.status, 200) << policy.body;
  EXPECT_EQ(store_body("https://cdn.test/big.js", over_default), 204);
  EXPECT_EQ(held("https://cdn.test/big.js"), "{\"held\":1}\n");
  EXPECT_EQ(store_body("https://cdn.test/huge.js", 104857601), 413);
  json::Value facts = offline();
  EXPECT_TRUE(facts["available"].BoolOr(false));
  EXPECT_EQ(facts["files"].IntOr(-1), 1);
  EXPECT_GT(facts["bytes"].IntOr(0), int64_t(over_default));

  RawAnswer clear = dash.Act("offline.clear", "{}");
  ASSERT_EQ(clear.status, 200) << clear.body;
  facts = offline();
  EXPECT_EQ(facts["files"].IntOr(-1), 0);
  EXPECT_EQ(facts["bytes"].IntOr(-1), 0);
  EXPECT_EQ(held("https://cdn.test/big.js"), "{\"held\":0}\n");

  // Switched off: pages lose the tag, the routes keep nothing.
  ASSERT_EQ(store_body("https://cdn.test/small.js", 10), 204);
  ASSERT_EQ(dash.Act("prefs.set", R"({"key":"offlineCopies","value":false})").status, 200);
  EXPECT_EQ(offline()["files"].IntOr(-1), 0);
  EXPECT_EQ(store_body("https://cdn.test/small.js", 10), 204);
  EXPECT_EQ(held("https://cdn.test/small.js"), "{\"held\":0}\n");
  RawAnswer page = Request(port, site, "/notes/page.html", "GET", "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(page.body.find("/_/offline/boot.js"), std::string::npos);
  RawAnswer sw = Request(port, site, "/_/offline/sw.js");
  EXPECT_NE(sw.body.find("unregister"), std::string::npos);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// A served folder's pages carry the tag, its /_/offline/ paths are the
// routes', which the folder's own gate does not stand in front of.
TEST(OfflineServed, ServedPagesCarryTheTagAndTheRoutesAnswer) {
  Upstream up;
  HostFolders f;
  const int port = FreePort();
  f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
  f.extra_env["FERNWICK_OFFLINE_TEST_UPSTREAM"] = up.Host();
  f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {0},
  "workspaceFolders": [{{"id": "b2b2b2b2b2b2b2b2", "path": "{1}/notes"}}],
  "servedFolders": [{{"id": "b2b2b2b2b2b2b2b2", "name": "notes", "path": "{1}/notes", "serving": true}}]
}})",
                            port, f.home));
  fs::create_directories(f.home + "/notes");
  const std::string page_file = f.home + "/notes/a.html";
  std::ofstream(page_file) << "<!doctype html>\n<html><head><title>a</title></head><body><p>a</p></body></html>\n";
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}/notes", f.home)));
  const std::string site = fmt::format("notes.fernwick.localhost:{}", port);
  RawAnswer page = Request(port, site, "/a.html", "GET", "Sec-Fetch-Dest: document\r\n");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<head><script src=\"/_/offline/boot.js\"></script><title>"), std::string::npos)
      << page.body.substr(0, 400);
  RawAnswer sw = Request(port, site, "/_/offline/sw.js");
  EXPECT_EQ(sw.status, 200);
  EXPECT_EQ(sw.header["service-worker-allowed"], "/");
  RawAnswer has = Request(port, site, "/_/offline/has", "POST",
                          fmt::format("Origin: http://{}\r\nSec-Fetch-Site: same-origin\r\nContent-Length: 2\r\n\r\n[]", site));
  EXPECT_EQ(has.status, 200) << has.body;
  EXPECT_EQ(has.body, "{\"held\":0}\n");
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

// The warmer at start: a served folder's pages fill the shared index from
// the upstream they name, tool and hidden folders left out.
TEST_F(OfflineTest, WarmerFillsTheSharedIndexFromAServedFolder) {
  f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
  f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {0},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{1}/site"}}],
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "site", "path": "{1}/site", "serving": true}}]
}})",
                            port, f.home));
  const std::string base = "http://" + up.Host();
  fs::create_directories(f.home + "/site/node_modules/pkg");
  fs::create_directories(f.home + "/site/.cache");
  std::ofstream(f.home + "/site/index.html") << "<!doctype html><link rel=stylesheet href=\"" << base
                                             << "/s.css\"><img srcset=\"small.png 1x, " << base << "/img.png 2x\">\n";
  for (const char* hidden : {"/site/node_modules/pkg/x.html", "/site/.cache/y.html"}) {
    std::ofstream(f.home + hidden) << "<script src=\"" << base << "/etag.js\"></script>\n";
  }
  ASSERT_FALSE(Start().empty());
  ASSERT_TRUE(up.Saw("\"/d3.css\""));
  ASSERT_TRUE(up.Saw("\"/img.png\""));
  std::string index;
  for (int i = 0; i < 100 && index.find(base + "/d3.css") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(store + "/shared.json");
    index.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const char* path : {"/s.css", "/d1.css", "/img.png", "/d3.css"}) {
    EXPECT_NE(index.find(base + path), std::string::npos) << path << " in " << index;
  }
  EXPECT_NE(index.find("\"warm\""), std::string::npos);
  EXPECT_EQ(up.Log().find("/etag.js"), std::string::npos) << up.Log();
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
