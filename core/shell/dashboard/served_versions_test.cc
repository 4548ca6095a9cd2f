#include "core/shell/dashboard/served_versions.h"

#include <map>

#include <gtest/gtest.h>

#include "core/shell/dashboard/folders.h"
#include "lib/http/recorder.h"

namespace fernwick::dashboard {
namespace {

// A served folder "s1" holding notes.html, whose history has "v1" and
// "v2"; a restore of "v2" fails as if the page changed underneath.
class ServedVersionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FolderHooks h;
    h.find = [](const std::string& id) -> std::optional<FolderRecord> {
      if (id == "s1") return FolderRecord{"s1", "/srv/notes", true, "http://notes.fernwick.localhost:1212"};
      if (id == "t1") return FolderRecord{"t1", "/srv/plain", false, ""};
      return std::nullopt;
    };
    h.versions.history = [this](const FolderRecord& f, const std::string& rel, const std::string& before,
                                int limit) -> base::Result<std::vector<json::Value>> {
      seen = f.id + ":" + rel + ":" + before + ":" + std::to_string(limit);
      std::vector<json::Value> items;
      for (int i = 0; i < count; ++i) items.push_back(json::Value::MakeObject().Set("id", "v" + std::to_string(i)));
      return items;
    };
    h.versions.current = [](const FolderRecord&, const std::string& rel) -> base::Result<ServedText> {
      if (rel != "notes.html") return base::Fail("served: file does not exist");
      return ServedText{"<html>now</html>", "00000000000000aa"};
    };
    h.versions.read = [](const FolderRecord&, const std::string&, const std::string& name) -> base::Result<std::string> {
      if (name != "v1") return base::Fail("served: file does not exist");
      return std::string("<html>one</html>");
    };
    h.versions.restore = [this](const FolderRecord&, const std::string&, const std::string& name,
                                const std::string& etag) -> std::expected<std::string, RestoreRefused> {
      restored_over = etag;
      if (name == "v1") return std::string("00000000000000bb");
      if (name == "v2") return std::unexpected(RestoreRefused::kStale);
      if (name == "broken") return std::unexpected(RestoreRefused::kOther);
      return std::unexpected(RestoreRefused::kMissing);
    };
    routes = FolderRoutes(std::move(h));
  }
  http::ResponseRecorder Call(std::string_view method, std::string_view target, std::string_view if_match = {}) {
    http::Request r = http::Request::Make(method, target, "");
    if (!if_match.empty()) r.header.Set("If-Match", std::string(if_match));
    http::ResponseRecorder w;
    routes(w, r);
    return w;
  }

  http::Handler routes;
  int count = 2;
  std::string seen, restored_over;
};

TEST_F(ServedVersionsTest, ListsPagesOfFiftyWithTheCurrentTag) {
  auto w = Call("GET", "/api/app/folders/s1/versions?path=sub%2F..%2Fnotes.html&before=v9");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body(), "{\"etag\":\"00000000000000aa\",\"items\":[{\"id\":\"v0\"},{\"id\":\"v1\"}],\"next\":null}\n");
  EXPECT_EQ(seen, "s1:notes.html:v9:51");
  count = 51;
  auto full = Call("GET", "/api/app/folders/s1/versions?path=notes.html");
  EXPECT_NE(full.body().find("\"next\":\"v49\"}"), std::string::npos) << full.body();
  EXPECT_EQ(full.body().find("\"v50\""), std::string::npos);
}

TEST_F(ServedVersionsTest, TextsAreTextAndEveryRefusalHasItsAnswer) {
  auto text = Call("GET", "/api/app/folders/s1/version?path=notes.html&name=v1");
  EXPECT_EQ(text.status(), 200);
  EXPECT_EQ(text.body(), "<html>one</html>");
  EXPECT_EQ(text.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(text.sent_header().Get("Content-Security-Policy"), "sandbox");
  EXPECT_EQ(Call("GET", "/api/app/folders/s1/current?path=notes.html").body(), "<html>now</html>");

  struct Case {
    std::string_view method, target, if_match;
    int status;
    std::string_view in_body;
  } cases[] = {
      {"POST", "/api/app/folders/s1/restore?path=notes.html&name=v1", "*", 200, "{\"etag\":\"00000000000000bb\"}"},
      {"POST", "/api/app/folders/s1/restore?path=notes.html&name=v1", "\"00000000000000aa\"", 200, "bb"},
      {"POST", "/api/app/folders/s1/restore?path=notes.html&name=v1", "", 428, "\"etag-required\""},
      {"POST", "/api/app/folders/s1/restore?path=notes.html&name=v1", "0123456789abcdef", 412, "\"stale\""},
      {"POST", "/api/app/folders/s1/restore?path=notes.html&name=v2", "*", 412, "\"stale\""},
      {"POST", "/api/app/folders/s1/restore?path=notes.html&name=nope", "*", 404, "\"missing\""},
      {"POST", "/api/app/folders/s1/restore?path=notes.html&name=broken", "*", 409, "\"not-restorable\""},
      {"POST", "/api/app/folders/s1/restore?path=gone.html&name=v1", "*", 412, "\"stale\""},
      {"POST", "/api/app/folders/s1/restore?path=notes.html", "*", 404, "\"missing\""},
      {"GET", "/api/app/folders/s1/restore?path=notes.html&name=v1", "", 405, "\"unsupported\""},
      {"POST", "/api/app/folders/s1/versions?path=notes.html", "", 405, "\"unsupported\""},
      {"GET", "/api/app/folders/s1/version?path=notes.html&name=v2", "", 404, "\"missing\""},
      {"GET", "/api/app/folders/s1/versions?path=..%2Fother%2Fnotes.html", "", 404, "\"missing\""},
      {"GET", "/api/app/folders/s1/versions?path=photo.png", "", 404, "\"missing\""},
      {"GET", "/api/app/folders/s1/current?path=gone.html", "", 404, "\"missing\""},
      {"GET", "/api/app/folders/t1/versions?path=notes.html", "", 404, "\"missing\""},
      {"GET", "/api/app/folders/zz/versions?path=notes.html", "", 404, "\"missing\""},
  };
  for (const Case& c : cases) {
    auto w = Call(c.method, c.target, c.if_match);
    EXPECT_EQ(w.status(), c.status) << c.method << " " << c.target << " " << c.if_match << ": " << w.body();
    EXPECT_NE(w.body().find(c.in_body), std::string::npos) << c.target << ": " << w.body();
  }
  // The restore is written over the tag the person saw, never over "*".
  Call("POST", "/api/app/folders/s1/restore?path=notes.html&name=v1", "*");
  EXPECT_EQ(restored_over, "00000000000000aa");
}

}  // namespace
}  // namespace fernwick::dashboard
