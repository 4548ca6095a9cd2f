// The live-sync routes of the running program: event streams of one tab
// and the shared stream of the worker script, replay from Last-Event-ID,
// and the save route that relays a tab's page to the other tabs.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "tests/livesync/stream_client.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

constexpr char kSyncRoutesPage[] =
    "<!DOCTYPE html><html><head><title>t</title></head><body><p>start</p></body></html>";
constexpr char kSyncRoutesSameOrigin[] = "Sec-Fetch-Site: same-origin\r\n";

class SyncRoutes : public OpenedPage {
 protected:
  std::string PageURL() const { return "http://" + site_host + "/notes/page.html"; }
  std::string EscapedPageURL() const {
    return "http%3A%2F%2F" + site_host.substr(0, site_host.find(':')) + "%3A" +
           site_host.substr(site_host.find(':') + 1) + "%2Fnotes%2Fpage.html";
  }
  std::unique_ptr<StreamClient> Stream(const std::string& query, const std::string& extra = kSyncRoutesSameOrigin) {
    return std::make_unique<StreamClient>(port, site_host, "/_/sync?" + query, extra);
  }
  RawAnswer LiveSave(const std::string& route, const std::string& body, const std::string& extra = "") {
    return Post(route, body, "Document-URL: " + PageURL() + "\r\nContent-Type: application/json\r\n" + extra);
  }
};

// The ids of the "id: N" lines of text, in order.
std::vector<int64_t> FrameIDs(const std::string& text) {
  std::vector<int64_t> out;
  for (size_t at = 0; at < text.size();) {
    const size_t eol = text.find('\n', at);
    if (eol == std::string::npos) break;  // an id counts only with its line's end
    const std::string_view line = std::string_view(text).substr(at, eol - at);
    if (line.size() > 4 && line.starts_with("id: ") &&
        line.substr(4).find_first_not_of("0123456789") == std::string_view::npos)
      out.push_back(std::stoll(std::string(line.substr(4))));
    at = eol + 1;
  }
  return out;
}

TEST_F(SyncRoutes, StreamOpensWithItsCursorAndResumesFromLastEventID) {
  Start(kSyncRoutesPage);
  auto s = Stream("document-url=" + EscapedPageURL());
  ASSERT_EQ(s->status(), 200);
  EXPECT_EQ(s->header().at("content-type"), "text/event-stream");
  EXPECT_EQ(s->header().at("cache-control"), "no-store");
  ASSERT_TRUE(s->WaitFor("\n\n"));
  const std::string opening = s->body();
  std::string id, seq;
  ASSERT_TRUE(RE2::FullMatch(opening, "event: cursor\nid: ([0-9]+)\ndata: \\{\"seq\":([0-9]+)\\}\n\n", &id, &seq))
      << opening;
  EXPECT_EQ(id, seq);

  // Five snapshots relayed: the open stream gets each as it is posted.
  for (int i = 1; i <= 5; ++i) {
    RawAnswer a = LiveSave("/_/live-sync/save", "{\"snapshot\":\"<p>" + std::to_string(i) + "</p>\",\"sender\":\"s\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"ok\":true}\n");
    ASSERT_TRUE(s->WaitFor("<p>" + std::to_string(i) + "</p>", opening.size()));
  }
  const std::string frames = s->body().substr(opening.size());
  std::vector<int64_t> ids = FrameIDs(frames);
  ASSERT_EQ(ids.size(), 5u) << frames;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NE(frames.find("id: " + std::to_string(ids[i]) + "\ndata: {\"html\":\"<p>" + std::to_string(i + 1) +
                          "</p>\",\"sender\":\"s\",\"seq\":" + std::to_string(ids[i]) + "}\n\n"),
              std::string::npos)
        << frames;
  }

  // Resuming after the second: the cursor names it, then frames 3-5 exactly.
  auto again = Stream("document-url=" + EscapedPageURL(),
                      std::string(kSyncRoutesSameOrigin) + "Last-Event-ID: " + std::to_string(ids[1]) + "\r\n");
  ASSERT_EQ(again->status(), 200);
  const std::string cursor = "event: cursor\nid: " + std::to_string(ids[1]) + "\ndata: {\"seq\":" +
                             std::to_string(ids[1]) + "}\n\n";
  const std::string third = frames.substr(frames.find("id: " + std::to_string(ids[2])));
  ASSERT_TRUE(again->WaitFor("<p>5</p>"));
  ASSERT_TRUE(again->WaitFor("\n\n", again->body().find("<p>5</p>")));
  EXPECT_EQ(again->body(), cursor + third);
}

TEST_F(SyncRoutes, StreamRefusals) {
  Start(kSyncRoutesPage);
  EXPECT_EQ(Stream("document-url=" + EscapedPageURL(), "")->status(), 403);
  EXPECT_EQ(Stream("lane=live")->status(), 400);
  EXPECT_EQ(Stream("document-url=http%3A%2F%2Felsewhere.localhost%2Fnotes%2Fpage.html")->status(), 404);
  EXPECT_EQ(Stream("document-url=" + EscapedPageURL() + "x")->status(), 404);
}

TEST_F(SyncRoutes, SharedStreamServesEveryKnownEntry) {
  Start(kSyncRoutesPage);
  // 257 entries, or a position of -1: refused before anything is subscribed.
  std::string many;
  for (int i = 0; i < 257; ++i) many += (i ? "&" : "") + std::string("s=live%3A0%3A") + EscapedPageURL();
  EXPECT_EQ(Stream(many)->status(), 400);
  EXPECT_EQ(Stream("s=live%3A-1%3A" + EscapedPageURL())->status(), 400);
  EXPECT_EQ(Stream("s=other%3A0%3A" + EscapedPageURL())->status(), 400);

  auto s = Stream("s=live%3A0%3A" + EscapedPageURL() + "&s=live%3A0%3Ahttp%3A%2F%2Fnowhere%2Fx.html&s=saved%3A0%3A" +
                  EscapedPageURL());
  ASSERT_EQ(s->status(), 200);
  ASSERT_TRUE(s->WaitFor("{\"sub\":2,"));
  ASSERT_TRUE(s->WaitFor("\n\n", s->body().find("{\"sub\":2,")));
  const std::string opening = s->body();
  ASSERT_TRUE(RE2::FullMatch(opening,
                             "event: cursor\ndata: \\{\"sub\":0,\"seq\":[0-9]+\\}\n\n"
                             "event: cursor\ndata: \\{\"sub\":1,\"error\":\"not-found\"\\}\n\n"
                             "event: cursor\ndata: \\{\"sub\":2,\"seq\":[0-9]+\\}\n\n"))
      << opening;

  ASSERT_EQ(LiveSave("/_/sync", "{\"snapshot\":\"<html><p>live</p></html>\",\"sender\":\"a\"}").status, 200);
  ASSERT_TRUE(s->WaitFor("<p>live</p>", opening.size()));
  ASSERT_EQ(LiveSave("/_/sync", "{\"document\":\"<html><p>stored</p></html>\",\"sender\":\"a\"}").status, 200);
  ASSERT_TRUE(s->WaitFor("<p>stored</p>", opening.size()));
  const std::string frames = s->body().substr(opening.size());
  EXPECT_TRUE(RE2::PartialMatch(frames, "^event: s0\nid: [0-9]+\ndata: \\{\"html\":\"<html><p>live</p>"))
      << frames;
  EXPECT_TRUE(RE2::PartialMatch(frames, "\n\nevent: s2\nid: [0-9]+\ndata: \\{\"html\":\"<html><p>stored</p>"))
      << frames;
}

TEST_F(SyncRoutes, SaveRouteChecksWhatItRelays) {
  Start(kSyncRoutesPage);
  auto s = Stream("document-url=" + EscapedPageURL());
  ASSERT_TRUE(s->WaitFor("\n\n"));
  const size_t opened = s->body().size();

  struct Case {
    std::string route, body;
    int status;
    std::string answer;
  };
  const Case refused[] = {
      {"/_/sync", R"({"snapshot":"<html>a</html>","document":"<html>b</html>"})", 400,
       "{\"error\":\"send exactly one of snapshot or document\",\"msg\":\"send exactly one of snapshot or "
       "document\",\"ok\":false}\n"},
      {"/_/sync", R"({"html":"<html>a</html>","sender":"s"})", 400,
       "{\"error\":\"send exactly one of snapshot or document\",\"msg\":\"send exactly one of snapshot or "
       "document\",\"ok\":false}\n"},
      {"/_/sync", R"({"snapshot":"<p>x</p>","sender":"s"})", 422,
       "{\"code\":\"invalid-document\",\"error\":\"not a complete HTML document\",\"msg\":\"not a complete HTML "
       "document\",\"ok\":false}\n"},
      {"/_/live-sync/save", R"({"snapshot":"","sender":"s"})", 400,
       "{\"error\":\"missing snapshot\",\"msg\":\"missing snapshot\",\"ok\":false}\n"},
      {"/_/live-sync/save", "{\"snapshot\":\"a\",\"sender\":\"" + std::string(129, 's') + "\"}", 400,
       "{\"error\":\"invalid sender\",\"msg\":\"invalid sender\",\"ok\":false}\n"},
      {"/_/live-sync/save", R"({"snapshot":"a","identityMap":[]})", 400,
       "{\"error\":\"identityMap must be an object\",\"msg\":\"identityMap must be an object\",\"ok\":false}\n"},
      {"/_/live-sync/save", R"({"snapshot":"a","identityMap":null})", 400,
       "{\"error\":\"identityMap must be an object\",\"msg\":\"identityMap must be an object\",\"ok\":false}\n"},
      {"/_/live-sync/save", R"({"snapshot":1})", 400,
       "{\"error\":\"invalid json body\",\"msg\":\"invalid json body\",\"ok\":false}\n"},
  };
  for (const Case& c : refused) {
    RawAnswer a = LiveSave(c.route, c.body);
    EXPECT_EQ(a.status, c.status) << c.route << " " << c.body;
    EXPECT_EQ(a.body, c.answer) << c.route << " " << c.body;
  }
  RawAnswer unknown = Post("/_/live-sync/save", R"({"snapshot":"a"})",
                           "Document-URL: http://" + site_host + "/notes/other.html\r\n");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "{\"code\":\"not-found\",\"error\":\"unknown page\",\"msg\":\"unknown page\",\"ok\":false}\n");

  // Relayed: a bare fragment on the live-sync save route, "html" alone there,
  // and an identity map.
  ASSERT_EQ(LiveSave("/_/live-sync/save", R"({"snapshot":"<p>x</p>","sender":"s"})").status, 200);
  ASSERT_TRUE(s->WaitFor("<p>x</p>", opened));
  ASSERT_EQ(LiveSave("/_/live-sync/save", R"({"html":"<p>y</p>","sender":"s","identityMap":{"a":"b"}})").status, 200);
  ASSERT_TRUE(s->WaitFor("<p>y</p>", opened));
  const std::string frames = s->body().substr(opened);
  std::vector<int64_t> ids = FrameIDs(frames);
  ASSERT_EQ(ids.size(), 2u) << frames;
  EXPECT_EQ(frames, "id: " + std::to_string(ids[0]) + "\ndata: {\"html\":\"<p>x</p>\",\"sender\":\"s\",\"seq\":" +
                        std::to_string(ids[0]) + "}\n\nid: " + std::to_string(ids[1]) +
                        "\ndata: {\"html\":\"<p>y</p>\",\"sender\":\"s\",\"seq\":" + std::to_string(ids[1]) +
                        ",\"identityMap\":{\"a\":\"b\"}}\n\n");
}

TEST_F(SyncRoutes, FormatFloorRefusesAnOlderEditor) {
  Start("<!DOCTYPE html><html><head><meta name=\"wisp-blockeditor-format\" content=\"3\"></head><body></body></html>");
  auto s = Stream("document-url=" + EscapedPageURL());
  ASSERT_TRUE(s->WaitFor("\n\n"));
  const size_t opened = s->body().size();
  RawAnswer a = LiveSave("/_/live-sync/save", R"({"snapshot":"<p>old</p>"})", "X-Wisp-Blockeditor-Format: 2\r\n");
  EXPECT_EQ(a.status, 409);
  EXPECT_NE(a.body.find("\"minimum\":3"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("blockeditor-format-upgrade-required"), std::string::npos) << a.body;
  a = LiveSave("/_/live-sync/save", R"({"snapshot":"<p>new</p>"})", "X-Wisp-Blockeditor-Format: 3\r\n");
  EXPECT_EQ(a.status, 200) << a.body;
  ASSERT_TRUE(s->WaitFor("<p>new</p>", opened));
  EXPECT_EQ(s->body().find("<p>old</p>"), std::string::npos);
  // The stored page is looked at again once it changes: rewritten in place
  // without a floor the older editor may relay, with one again it may not.
  std::ofstream(doc, std::ios::binary | std::ios::trunc) << "<!DOCTYPE html><html><head></head><body></body></html>";
  EXPECT_EQ(LiveSave("/_/live-sync/save", R"({"snapshot":"<p>old again</p>"})", "X-Wisp-Blockeditor-Format: 2\r\n")
                .status,
            200);
  std::ofstream(doc, std::ios::binary | std::ios::trunc)
      << "<!DOCTYPE html><html><head><meta name=\"wisp-blockeditor-format\" content=\"4\"></head><body></body></html>";
  a = LiveSave("/_/live-sync/save", R"({"snapshot":"<p>old</p>"})", "X-Wisp-Blockeditor-Format: 3\r\n");
  EXPECT_EQ(a.status, 409);
  EXPECT_NE(a.body.find("\"minimum\":4"), std::string::npos) << a.body;
}

TEST_F(SyncRoutes, WorkerScriptIsServed) {
  Start(kSyncRoutesPage);
  RawAnswer a = Get("/_/sync/worker.js");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.header["content-type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(a.header["x-content-type-options"], "nosniff");
  EXPECT_EQ(a.header["cache-control"], "no-cache");
  std::ifstream in(std::string(FW_SOURCE_DIR) + "/core/pages/tabs/sync_worker.js", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(a.body, ss.str());
}

// A page that loads the page runtime with the AI plug-in gets no relay; the
// plug-in's name is matched exactly, so "AI" is another plug-in.
TEST_F(SyncRoutes, AIPluginPagesGetNoRelay) {
  Start("<!DOCTYPE html><html><head><script src=\"/wisp.js?plugins=x, ai\"></script></head><body></body></html>");
  RawAnswer a = LiveSave("/_/live-sync/save", R"({"snapshot":"<p>x</p>","sender":"s"})");
  EXPECT_EQ(a.status, 403) << a.body;
}

TEST_F(SyncRoutes, OtherPluginsKeepTheRelay) {
  Start("<!DOCTYPE html><html><head><script src=\"/wisp.js?plugins=AI\"></script></head><body></body></html>");
  RawAnswer a = LiveSave("/_/live-sync/save", R"({"snapshot":"<p>x</p>","sender":"s"})");
  EXPECT_EQ(a.status, 200) << a.body;
}

}  // namespace
}  // namespace fernwick::testing
