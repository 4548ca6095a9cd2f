#include "core/carried/app_scripts/script_route.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/carried/app_scripts/script_cache.h"
#include "lib/base/file_util.h"
#include "lib/http/recorder.h"
#include "lib/http/request.h"

namespace fernwick::pageapps {
namespace {

constexpr std::string_view kHost = "notes.fernwick.localhost:1212";
constexpr std::string_view kBytes = "window.x = 1;\n";

class ScriptRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    key = ScriptCacheKey("https://cdn.example/x.js");
    ASSERT_TRUE(WriteCachedScriptOnce(cfg.path(), key, "https://cdn.example/x.js", kBytes));
  }
  http::ResponseRecorder Serve(std::string_view method, const std::string& path,
                               std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::Request r = http::Request::Make(method, path);
    r.host = std::string(kHost);
    for (const auto& [k, v] : headers) r.header.Add(k, v);
    http::ResponseRecorder w;
    ServeCachedScript(w, r, cfg.path());
    return w;
  }
  std::string Path() const { return "/_/appscript/" + key + ".js"; }
  base::ScopedTempDir cfg;
  std::string key;
};

TEST_F(ScriptRoute, AnswersTheCopyToItsOwnOriginOnly) {
  const std::string origin = "http://" + std::string(kHost);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {"no headers", {}, 200},
      {"same-origin", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", origin}}, 200},
      {"none", {{"Sec-Fetch-Site", "none"}}, 200},
      {"origin in capitals", {{"Origin", "HTTP://NOTES.fernwick.localhost:1212"}}, 200},
      {"https origin", {{"Origin", "https://" + std::string(kHost)}}, 200},
      {"blank origin", {{"Origin", "  "}}, 200},
      {"cross-site", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"same-site", {{"Sec-Fetch-Site", "same-site"}}, 403},
      {"two of them", {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "same-origin"}}, 403},
      {"other host", {{"Origin", "http://evil.localhost:1212"}}, 403},
      {"other port", {{"Origin", "http://notes.fernwick.localhost:1213"}}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::string_view method : {"GET", "HEAD"}) {
      http::ResponseRecorder w = Serve(method, Path(), c.headers);
      EXPECT_EQ(w.status(), c.status) << method;
      EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store");
      EXPECT_EQ(w.sent_header().Get("X-Content-Type-Options"), "nosniff");
      const std::string body = c.status == 200 ? std::string(kBytes) : "Forbidden\n";
      EXPECT_EQ(w.body(), method == "HEAD" ? "" : body) << method;
      EXPECT_EQ(w.sent_header().Get("Content-Type"),
                c.status == 200 ? "text/javascript; charset=utf-8" : "text/plain; charset=utf-8");
    }
  }
}

TEST_F(ScriptRoute, NamesWithoutAValidEntryAreNotFound) {
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string other = ScriptCacheKey("https://cdn.example/other.js");
  for (const std::string& path : std::vector<std::string>{"/_/appscript/" + upper + ".js", "/_/appscript/" + other + ".js",
                                  "/_/appscript/" + key, "/_/appscript/" + key + ".json", std::string("/_/appscript/"),
                                  "/_/appscript/" + key + ".js/x"}) {
    for (std::string_view method : {"GET", "HEAD"}) {
      http::ResponseRecorder w = Serve(method, path);
      EXPECT_EQ(w.status(), 404) << path;
      EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store");
      EXPECT_EQ(w.body(), method == "HEAD" ? "" : "Not Found") << path;
    }
  }
  http::Request r = http::Request::Make("GET", Path());
  http::ResponseRecorder w;
  ServeCachedScript(w, r, "");
  EXPECT_EQ(w.status(), 404);
}

// An edit of the copy on disk (at the same size) is seen on the next
// request, though the copy was answered from memory before.
TEST_F(ScriptRoute, AnEditedCopyIsNotFoundAtOnce) {
  const std::string js = ScriptCacheDir(cfg.path()) + "/" + key + ".js";
  // Once the files' change times have settled the copy is kept in memory.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  for (int i = 0; i < 3; i++) ASSERT_EQ(Serve("GET", Path()).body(), kBytes);
  std::string edited(kBytes);
  edited[0] = 'W';
  ASSERT_TRUE(base::WriteFile(js, edited));
  http::ResponseRecorder w = Serve("GET", Path());
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(w.body(), "Not Found");
}

}  // namespace
}  // namespace fernwick::pageapps
