// An app's window keeps to its document (LiveAppNavigation): a real core
// opens installed apps under Xvfb, the pages report what they see in their
// titles (read through the web engine's remote debugging), the window's
// decisions are in the core's log, and a stand-in xdg-open records what
// would have opened in the browser.
#include <chrono>
#include <filesystem>
#include <thread>

#include <signal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/shellrules/document_rules.h"
#include "lib/base/process.h"

#include "tests/apphost/window_run.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr char kQuestion[] = "^Open this address in your browser\\?$";

// A page whose whole area is a link to target; a click on it also starts
// a script that moves the page to later after delay_ms. Its title says it
// is ready once two frames were drawn: the engine drops a click that comes
// before the page's first frame, which a loaded machine can draw late.
std::string LinkPage(const std::string& lead, const std::string& target, const std::string& later, int delay_ms) {
  return fmt::format(
      "<html><head><title>{0}</title><script type='text/x-wisp-app'>{{\"window\":{{\"width\":800,\"height\":500}}}}</script>"
      "</head><body style='margin:0'>"
      "<a id=l href='{1}' style='display:block;width:100vw;height:100vh;font:30px sans-serif'>go</a><script>"
      "requestAnimationFrame(() => requestAnimationFrame(() => {{ document.title = '{0} ' + typeof RTCPeerConnection }}));"
      "l.addEventListener('click', () => setTimeout(() => {{ location.href = '{2}' }}, {3}))"
      "</script></body></html>",
      lead, target, later, delay_ms);
}

TEST(LiveAppNavigation, TheOwnAppOpensClickedAddressesInTheBrowser) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  // Peer connections stay for the person's own document.
  ASSERT_TRUE(run.LaunchPage(run.Mine(), LinkPage("mine", "https://example.org/", "https://example.org/late", 6000),
                             "mine function"))
      << run.Title() << "\n" << run.Lines();
  ASSERT_TRUE(run.Click("^Mine$", 300, 300));
  EXPECT_TRUE(Eventually([&] { return Slurp(run.opened) == "1:https://example.org/\n"; })) << Slurp(run.opened);
  // The script's move comes 6 s after the click: refused without a word.
  EXPECT_TRUE(run.core->WaitForLine("navigation to https://example.org/late (top, no gesture): Cancel", seconds(40)))
      << run.Lines();
  EXPECT_EQ(Slurp(run.opened), "1:https://example.org/\n");
  EXPECT_TRUE(run.Page("mine function", seconds(1))) << run.Title();
}

TEST(LiveAppNavigation, AnAppFromElsewhereAsksFirstAndOnce) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  ASSERT_TRUE(run.LaunchPage(run.Notes(), LinkPage("notes", "https://example.org/", "https://example.org/second", 1000),
                             "notes undefined"))
      << run.Title() << "\n" << run.Lines();
  ASSERT_TRUE(run.Click("^Notes$", 300, 300));
  ASSERT_TRUE(Eventually([&] { return !run.Windows(kQuestion).empty(); })) << run.Lines();
  // A second such navigation while the question shows asks nothing.
  EXPECT_TRUE(run.core->WaitForLine("navigation to https://example.org/second (top, gesture): AskOpenInBrowser"))
      << run.Lines();
  EXPECT_EQ(run.Windows(kQuestion).size(), 1u);
  run.Picture("open-question-light.png");
  EXPECT_EQ(Slurp(run.opened), "");
  // "Cancel" then "Open in Browser": the second button opens the address.
  const std::string id = run.Windows(kQuestion).front();
  const std::string geometry = run.Run({"xdotool", "getwindowgeometry", id});
  int w = 0, h = 0;
  const size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h), 2) << geometry;
  ASSERT_TRUE(run.Click(kQuestion, w / 2 + 60, h - 34));
  EXPECT_TRUE(Eventually([&] { return Slurp(run.opened) == "1:https://example.org/\n"; })) << Slurp(run.opened);
  EXPECT_TRUE(Eventually([&] { return run.Windows(kQuestion).empty(); }));
}

// The document is /doc/doc.html; the page tries each address in a frame
// of its own, and the frames that load say so to the page. Names under
// d.test reach a test server, the engine's proxy.
TEST(LiveAppNavigation, FramesAndPathsKeepToTheDocument) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const int web = FreePort();
  const fs::path site = fs::path(run.f.root) / "site";
  // The engine reaches every address but loopback ones through the test's
  // server as its proxy, which serves the file of the address's path under
  // site: its folders are the scheme and host.
  for (const char* host : {"a.d.test", "d.test", "a.d.test:81"})
    WriteFile((site / "http:" / host / "f.html").string(),
              "<script>parent.postMessage(location.host + ' ' + typeof RTCPeerConnection, '*')</script>");
  base::ProcessOptions server;
  server.argv = {"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(web), "--directory", site.string()};
  server.out = base::Stdio::kNull;
  server.err = base::Stdio::kNull;
  auto http = base::Process::Start(server);
  ASSERT_TRUE(http);
  ASSERT_TRUE(Eventually([&] {
    return !run.Run({"curl", "-s", "--proxy", fmt::format("http://127.0.0.1:{}", web), "http://a.d.test/f.html"}).empty();
  }));
  const std::string html =
      "<html><head><title>doc</title></head><body><script>"
      "if (window.top !== window) { parent.postMessage('own ' + location.pathname.endsWith('/a/b'), '*') } else {"
      "const seen = [];"
      "addEventListener('message', e => { seen.push(String(e.data)); seen.sort(); document.title = 'doc ' + seen.join(' | ') });"
      "const frame = src => { const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f) };"
      "for (const src of ['http://a.d.test/f.html', 'http://d.test/f.html', 'http://a.d.test:81/f.html',"
      "                   'https://a.d.test/f.html'])"
      "  frame(src);"
      "const s = document.createElement('iframe'); s.srcdoc = '<script>parent.postMessage(\"srcdoc\", \"*\")<\\/script>';"
      "document.body.appendChild(s);"
      "frame(location.pathname + '/a/b');"
      "for (const p of ['x', '%2Fa', '%5Ca']) frame(location.pathname + p);"
      "const a = document.createElement('a'); a.href = location.href; a.target = '_blank'; document.body.appendChild(a); a.click() }"
      "</script></body></html>";
  SeedApp doc = run.Notes();
  doc.document = run.f.home + "/doc/doc.html";
  doc.reach = {"http://*.d.test"};
  ASSERT_TRUE(run.Launch(doc, html, fmt::format("--proxy-server=http://127.0.0.1:{}", web)));
  // In reach: a subdomain over the pattern's scheme and port, without peer
  // connections; a path under the document; a srcdoc frame. The domain
  // itself and another port do not load (the core's page policy for an app
  // from elsewhere already keeps its frames to its reach, before the
  // window's rules are asked).
  const auto page = run.Page("doc a.d.test undefined | own true | srcdoc");
  EXPECT_TRUE(page) << run.Title() << "\n" << run.Lines();
  for (const char* line :
       {"navigation to http://a.d.test/f.html (frame, no gesture): AllowInWindow",
        "navigation to https://a.d.test/f.html (frame, no gesture): Cancel",
        "/doc/doc.html/a/b (frame, no gesture): AllowInWindow", "/doc/doc.htmlx (frame, no gesture): Cancel",
        "/doc/doc.html%2Fa (frame, no gesture): Cancel", "/doc/doc.html%5Ca (frame, no gesture): Cancel"})
    EXPECT_TRUE(run.core->WaitForLine(line, seconds(10))) << line << "\n" << run.Lines();
  EXPECT_EQ(run.Title(), "doc a.d.test undefined | own true | srcdoc");
  // target=_blank to the document itself: no window and nothing opened.
  EXPECT_TRUE(run.core->WaitForLine("/doc/doc.html (top, no gesture): AllowInWindow", seconds(30))) << run.Lines();
  EXPECT_TRUE(run.core->WaitForLine("fernwick-pageapp: new window for http://")) << run.Lines();
  EXPECT_EQ(run.Windows("^Notes$").size(), 1u);
  EXPECT_EQ(Slurp(run.opened), "");
  http->Signal(SIGKILL);
  http->Wait();
}

// After the document moved from /notes/notes.html to /notes/b.html, the
// path-replacing script makes a page that shows a place below the old
// document show the same place below the new one, query and fragment
// kept, without a reload.
TEST(LiveAppNavigation, AMovedDocumentShowsItsNewPathWithoutAReload) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const std::string script = app::shellrules::SafariNavigation::replacePathScript("/notes/notes.html", "/notes/b.html");
  const std::string html =
      "<html><head><title>moving</title></head><body><script>"
      "localStorage.loads = (+localStorage.loads || 0) + 1;"
      "history.pushState({k: 1}, '', location.pathname + '/list/2?q=1#f');" +
          script +
          "document.title = 'moved ' + location.pathname + location.search + location.hash + ' ' +"
          " localStorage.loads + ' ' + history.state.k"
          "</script></body></html>";
  const auto page = run.LaunchPage(run.Notes(), html, "moved ");
  ASSERT_TRUE(page) << run.Title() << "\n" << run.Lines();
  EXPECT_EQ((*page)["title"].StringOr(""), "moved /notes/b.html/list/2?q=1#f 1 1");
}

// In the person's own app a data frame and a srcdoc frame load.
TEST(LiveAppNavigation, DataAndSrcdocFramesLoad) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const std::string html =
      "<html><head><title>mine</title></head><body><script>"
      "const seen = [];"
      "addEventListener('message', e => { seen.push(String(e.data)); seen.sort(); document.title = 'mine ' + seen.join(' | ') });"
      "const f = document.createElement('iframe'); f.src = 'data:text/html,<script>parent.postMessage(\"data\", \"*\")<\\/script>';"
      "document.body.appendChild(f);"
      "const s = document.createElement('iframe'); s.srcdoc = '<script>parent.postMessage(\"srcdoc\", \"*\")<\\/script>';"
      "document.body.appendChild(s);"
      "</script></body></html>";
  ASSERT_TRUE(run.Launch(run.Mine(), html));
  EXPECT_TRUE(run.Page("mine data | srcdoc")) << run.Title() << "\n" << run.Lines();
  EXPECT_TRUE(run.core->WaitForLine("navigation to data:text/html,")) << run.Lines();
}

}  // namespace
}  // namespace fernwick::testing
