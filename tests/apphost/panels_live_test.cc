// The page's panels in an app window (LiveAppPanels): its prompt and
// confirm as the alert box, downloads into the Downloads folder, the
// renderer ending, find in the page and printing, with a real core under
// Xvfb. The pages report through their titles; the find steps' match
// counts and the decisions are in the core's log.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "tests/apphost/portals.h"
#include "tests/apphost/window_run.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// A window of 800 × 500 fits the test's screen whole.
constexpr char kSmallWindow[] = R"(<script type="text/x-wisp-app">{"window":{"width":800,"height":500}}</script>)";
// A file input for several files over the whole window; the title names
// what was picked, with the files' sizes.
// Pages the test clicks name themselves only once their listener is set and
// two frames were drawn: a click before that could miss the page.
constexpr char kFileInputPage[] =
    "<html><head></head><body style='margin:0'>"
    "<input id=i type=file multiple style='width:100vw;height:100vh'><script>"
    "i.addEventListener('change', () => document.title = 'picked ' + [...i.files].map(f => f.name + ':' + f.size).join(' '));"
    "requestAnimationFrame(() => requestAnimationFrame(() => document.title = 'files'))"
    "</script></body></html>";

// The alert's second of two buttons (88 points wide each, centred, 20
// below): its centre.
bool ClickSecondOfTwo(WindowRun& run, const std::string& name) {
  const std::vector<std::string> ids = run.Windows(name);
  if (ids.empty()) return false;
  const std::string geometry = run.Run({"xdotool", "getwindowgeometry", ids.front()});
  int w = 0, h = 0;
  const size_t at = geometry.find("Geometry: ");
  if (at == std::string::npos || std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h) != 2) return false;
  return run.Click(name, w / 2 + 48, h - 34);
}

TEST(LiveAppPanels, PromptAndConfirm) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const std::string html =
      "<html><head><title>ask</title></head><body><script>"
      "setTimeout(() => { const r = prompt('Your name?'); document.title = 'prompt ' + JSON.stringify(r);"
      "  const c = confirm('Keep it?'); document.title += ' confirm ' + c }, 200)"
      "</script></body></html>";
  ASSERT_TRUE(run.Launch(run.Notes(), html));
  ASSERT_TRUE(Eventually([&] { return !run.Windows("^Your name\\?$").empty(); }, seconds(60))) << run.Lines();
  run.Picture("prompt-light.png");
  ASSERT_TRUE(ClickSecondOfTwo(run, "^Your name\\?$"));
  ASSERT_TRUE(Eventually([&] { return !run.Windows("^Keep it\\?$").empty(); })) << run.Title();
  ASSERT_TRUE(run.Keys("^Keep it\\?$", {"Return"}));
  EXPECT_TRUE(run.Page("prompt null confirm true", seconds(30))) << run.Title();
}

TEST(LiveAppPanels, DownloadsGetFreeNamesAndAFailedOneLeavesNothing) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  WriteFile(run.downloads + "/report.pdf", "mine");
  // The first download at load, the next two at a click each, then one the
  // core answers 404.
  const std::string html =
      "<html><head><title>dl</title></head><body style='margin:0'>"
      "<div id=d style='width:100vw;height:100vh'>downloads</div><script>"
      "let n = 0;"
      "const get = (name, href) => { const a = document.createElement('a'); a.download = name; a.href = href;"
      "  document.body.appendChild(a); a.click(); document.title = 'dl ' + (++n) };"
      "get('report.pdf', 'data:application/pdf,report');"
      "d.addEventListener('click', () => n < 3 ? get('report.pdf', 'data:application/pdf,report')"
      "                                        : get('notes', location.pathname + '/../missing-notes'));"
      "</script></body></html>";
  ASSERT_TRUE(run.Launch(run.Notes(), html));
  for (const std::string name : {"report 2.pdf", "report 3.pdf", "report 4.pdf"}) {
    ASSERT_TRUE(Eventually([&] { return Slurp(run.downloads + "/" + name) == "report"; }, seconds(60)))
        << name << "\n" << run.Title() << "\n" << run.Lines();
    if (name != "report 4.pdf") {
      ASSERT_TRUE(run.Click("^Notes$", 300, 300));
    }
  }
  EXPECT_EQ(Slurp(run.downloads + "/report.pdf"), "mine");
  ASSERT_TRUE(run.Click("^Notes$", 300, 300));
  EXPECT_TRUE(Eventually([&] { return !run.Windows("^notes couldn't be downloaded\\.$").empty(); }, seconds(60)))
      << run.Lines();
  EXPECT_FALSE(fs::exists(run.downloads + "/notes"));
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(run.downloads)) files++;
  EXPECT_EQ(files, 4u);
}

// Two renderer ends: the first reloads the page silently, the second
// within a minute asks; "Reload" loads it again.
TEST(LiveAppPanels, ARendererThatEndsTwiceInAMinuteAsks) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const std::string html =
      std::string("<html><head><title>load</title>") + kSmallWindow + "</head>"
      "<body style='font:30px sans-serif'>Notes<script>"
      "localStorage.n = (+localStorage.n || 0) + 1; document.title = 'load ' + localStorage.n"
      "</script></body></html>";
  ASSERT_TRUE(run.LaunchPage(run.Notes(), html, "load 1")) << run.Lines();
  auto end_renderer = [&] {
    std::vector<int> pids;
    if (!Eventually([&] { return !(pids = run.Renderers("^Notes$")).empty(); })) return false;
    for (int pid : pids) ::kill(pid, SIGKILL);
    return true;
  };
  ASSERT_TRUE(end_renderer());
  EXPECT_TRUE(run.Page("load 2")) << run.Title();
  EXPECT_TRUE(run.Windows("^Notes stopped working$").empty());
  ASSERT_TRUE(end_renderer());
  ASSERT_TRUE(Eventually([&] { return !run.Windows("^Notes stopped working$").empty(); })) << run.Lines();
  run.Picture("crash-alert-light.png");
  ASSERT_TRUE(run.Keys("^Notes stopped working$", {"Return"}));
  EXPECT_TRUE(run.Page("load 3")) << run.Title();
}

// Use Selection for Find with "alpha" selected fills the bar and finds
// its three matches; a missing word finds none.
TEST(LiveAppPanels, FindInThePage) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const std::string html =
      std::string("<html><head><title>find</title>") + kSmallWindow + "</head>"
      "<body style='font:30px sans-serif'>"
      "<span id=s>alpha</span> beta Alpha gamma ALPHA<script>"
      "const r = document.createRange(); r.selectNodeContents(s); getSelection().addRange(r);"
      "document.title = 'find ' + getSelection()</script></body></html>";
  ASSERT_TRUE(run.LaunchPage(run.Notes(), html, "find alpha")) << run.Lines();
  ASSERT_TRUE(run.Keys("^Notes$", {"ctrl+e"}));
  EXPECT_TRUE(run.core->WaitForLine("find in page: 3 matches", seconds(30))) << run.Lines();
  run.Picture("find-bar-light.png");
  ASSERT_TRUE(run.Keys("^Notes$", {"ctrl+f", "z", "e", "t", "a"}));
  EXPECT_TRUE(run.core->WaitForLine("find in page: 0 matches", seconds(30))) << run.Lines();
  run.Picture("find-bar-no-matches-light.png");
}

// window.print() gives the page as one PDF to the print portal of the
// session bus.
TEST(LiveAppPanels, PrintGoesToThePortal) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const fs::path out = fs::path(run.f.root) / "printed";
  Portals portals(out.string(), {});
  if (!portals.skip.empty()) GTEST_SKIP() << portals.skip;
  ASSERT_TRUE(portals.ready);
  run.f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = portals.address;
  const std::string html =
      "<html><head></head><body style='margin:0;font:30px sans-serif'>"
      "<div id=d style='width:100vw;height:100vh'>Printed notes</div><script>"
      "d.addEventListener('click', () => { window.print(); document.title = 'printing' });"
      "requestAnimationFrame(() => requestAnimationFrame(() => document.title = 'print'))"
      "</script></body></html>";
  ASSERT_TRUE(run.LaunchPage(run.Notes(), html, "print")) << run.Lines();
  ASSERT_TRUE(run.Click("^Notes$", 300, 300));
  ASSERT_TRUE(Eventually([&] { return fs::exists(out / "print-1.pdf"); }, seconds(60))) << run.Lines();
  EXPECT_TRUE(Slurp((out / "print-1.pdf").string()).starts_with("%PDF")) << fs::file_size(out / "print-1.pdf");
  EXPECT_TRUE(run.Page("printing", seconds(5))) << run.Title();
  EXPECT_FALSE(fs::exists(out / "print-2.pdf"));
  EXPECT_EQ(Slurp(run.opened), "");
  run.core->Stop(SIGTERM);
  run.core.reset();
}

// A file input with multiple files allowed gets the chooser with several
// files; what the person picked reaches the page.
TEST(LiveAppPanels, FileInputsUseTheChooser) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const fs::path bin = fs::path(run.f.root) / "stand-ins";
  WriteFile(run.f.home + "/a.txt", "a");
  WriteFile(run.f.home + "/b.txt", "bb");
  WriteFile((bin / "zenity").string(), fmt::format("#!/bin/sh\necho \"$@\" > '{0}/zenity.args'\n"
                                                   "printf '%s\\n%s\\n' '{1}/a.txt' '{1}/b.txt'\n",
                                                   run.f.root, run.f.home));
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  ASSERT_TRUE(run.LaunchPage(run.Notes(), kFileInputPage, "files")) << run.Lines();
  ASSERT_TRUE(run.Click("^Notes$", 300, 300));
  EXPECT_TRUE(run.Page("picked a.txt:1 b.txt:2")) << run.Title() << "\n" << run.Lines();
  EXPECT_NE(Slurp(run.f.root + "/zenity.args").find("--file-selection"), std::string::npos);
  EXPECT_NE(Slurp(run.f.root + "/zenity.args").find("--multiple"), std::string::npos);
  EXPECT_EQ(Slurp(run.f.root + "/zenity.args").find("--directory"), std::string::npos);
}

// With a file chooser portal on the session bus, a file input asks it, for
// several files when the input allows them.
TEST(LiveAppPanels, FileInputsAskThePortalWhenThereIsOne) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  WriteFile(run.f.home + "/a.txt", "a");
  WriteFile(run.f.home + "/c.txt", "ccc");
  const fs::path out = fs::path(run.f.root) / "portal";
  Portals portals(out.string(), {run.f.home + "/a.txt", run.f.home + "/c.txt"});
  if (!portals.skip.empty()) GTEST_SKIP() << portals.skip;
  ASSERT_TRUE(portals.ready);
  run.f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = portals.address;
  ASSERT_TRUE(run.LaunchPage(run.Notes(), kFileInputPage, "files")) << run.Lines();
  ASSERT_TRUE(run.Click("^Notes$", 300, 300));
  EXPECT_TRUE(run.Page("picked a.txt:1 c.txt:3")) << run.Title() << "\n" << run.Lines();
  EXPECT_EQ(Slurp((out / "chooser.txt").string()), "multiple=true directory=false\n");
  run.core->Stop(SIGTERM);
  run.core.reset();
}

// Without a print portal the page's PDF is opened with xdg-open.
TEST(LiveAppPanels, PrintWithoutAPortalOpensThePDF) {
  WindowRun run;
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  const std::string html =
      "<html><head></head><body style='margin:0'>"
      "<div id=d style='width:100vw;height:100vh'>Printed notes</div><script>"
      "d.addEventListener('click', () => window.print());"
      "requestAnimationFrame(() => requestAnimationFrame(() => document.title = 'print'))</script></body></html>";
  ASSERT_TRUE(run.LaunchPage(run.Notes(), html, "print")) << run.Lines();
  ASSERT_TRUE(run.Click("^Notes$", 300, 300));
  ASSERT_TRUE(Eventually([&] { return !Slurp(run.opened).empty(); }, seconds(60))) << run.Lines();
  const std::string call = Slurp(run.opened);
  ASSERT_TRUE(call.starts_with("1:/") && call.ends_with(".pdf\n")) << call;
  EXPECT_TRUE(Slurp(call.substr(2, call.size() - 3)).starts_with("%PDF"));
  fs::remove(call.substr(2, call.size() - 3));
}

}  // namespace
}  // namespace fernwick::testing
