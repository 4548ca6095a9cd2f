// An app window's life with a real core (LiveAppLife): a real core under the
// desktop app's channel (--shell-stdin) opens the person's own app under
// Xvfb; the page saves through the runtime the core serves with it (or its
// flush is made to throw, or never to settle) and is driven over the web
// engine's remote debugging. The core's flush and quit, the questions
// before closing, quitting, reloading and uninstalling, the moved HTML
// file, the File menu, and the time the core is away until the window hands
// the app over to the core that came back.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/apphost/bridge_run.h"
#include "tests/apphost/portals.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr char kQuestion[] = "^Your last changes aren't saved$";

// The app's document, saved by the runtime as it is edited: store() puts
// values into localStorage and IndexedDB, stored() reads them back.
constexpr char kPage[] =
    R"(<!doctype html><html autosave><head><title>Life</title>)"
    R"(<script src="https://wispjs.fernwick.dev/v1/wisp.js"></script><script type="text/x-wisp-app">)"
    R"({"window":{"width":800,"height":500}}</script></head><body><h1>Life</h1><p id="t">first</p><script>)"
    "function db() { return new Promise((ok, no) => { const r = indexedDB.open('life', 1);"
    " r.onupgradeneeded = () => r.result.createObjectStore('s'); r.onsuccess = () => ok(r.result);"
    " r.onerror = () => no(r.error) }) }"
    "async function store() { localStorage.setItem('kept', 'local'); const d = await db();"
    " await new Promise((ok, no) => { const tx = d.transaction('s', 'readwrite'); tx.objectStore('s').put('indexed', 'k');"
    " tx.oncomplete = ok; tx.onerror = () => no(tx.error) }); return true }"
    "async function stored() { const d = await db(); const v = await new Promise(ok => {"
    " const q = d.transaction('s').objectStore('s').get('k'); q.onsuccess = () => ok(q.result); q.onerror = () => ok(null) });"
    " return (localStorage.getItem('kept') || '') + '/' + (v || '') }"
    "</script></body></html>\n";

constexpr char kThrows[] = "window.wisp.save.flush = () => { throw new Error('the disk is full') }; true";
constexpr char kNeverSettles[] = "window.wisp.save.flush = () => new Promise(() => {}); true";

class LiveAppLife : public ::testing::Test, public BridgeRun {
 protected:
  void SetUp() override {
    if (!run_.skip.empty()) GTEST_SKIP() << run_.skip;
  }
  void TearDown() override {
    page_.reset();
    StopCore();
    // A window whose core is gone waits for it: a failed test ends it.
    if (Alive(pid_)) ::kill(pid_, SIGTERM);
  }

  SeedApp Notes() const { return Own(); }
  std::string AppFolder() const { return run_.f.home + "/.local/share/fernwick-apps/" + Notes().id; }
  std::string CacheFolder() const { return run_.f.home + "/.cache/fernwick-apps/" + Notes().id; }

  // Writes the page (its code accepted), starts the core and opens the app.
  bool Open(const std::string& fields = "") {
    const SeedApp app = Notes();
    Seed({{app, kPage}}, fields);
    // Each window the wrapper starts has a debugging port of its own, read
    // from a file: a window handed over comes up while the old one lives.
    // The window hands the app over with the core's configuration of the
    // test (the core passes its children no FERNWICK_CONFIG_BASE).
    const fs::path dir = fs::path(run_.f.Program()).parent_path();
    ports_ = (dir / "debug-port").string();
    WriteFile(ports_, std::to_string(run_.debug_port));
    WriteFile((dir / "window-wrapper").string(),
              fmt::format("#!/bin/sh\nFERNWICK_CONFIG_BASE='{}' QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$(cat '{}') "
                          "exec {} \"$@\"\n",
                          run_.f.base, ports_, (dir / "fernwick-pageapp").string()));
    return AcceptCode(app, kPage) && StartCore() && OpenApp(app) && Connect();
  }
  // The next window the wrapper starts listens on another port.
  void NextPort() {
    run_.debug_port = FreePort();
    WriteFile(ports_, std::to_string(run_.debug_port));
  }
  // The page once its runtime is up, and its window's process.
  bool Connect() {
    if (!BridgeRun::Connect("Life", "typeof stored === 'function' && window.wisp && window.wisp.save && !!window.webkit")) {
      if (page_)
        ADD_FAILURE() << "the page has no runtime: " << json::Write(page_->Evaluate("Object.keys(window.wisp || {})")).value_or("");
      return false;
    }
    pid_ = WindowPid();
    EXPECT_GT(pid_, 0) << "no window named Notes";
    return pid_ > 0;
  }
  // The process of the app's window (0 when none shows).
  int WindowPid() {
    const std::vector<std::string> ids = run_.Windows("^Notes$");
    return ids.empty() ? 0 : std::atoi(run_.Run({"xdotool", "getwindowpid", ids.front()}).c_str());
  }
  // Whether the process runs (an ended one not yet reaped counts as ended).
  static bool Alive(int pid) {
    const std::string stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    return pid > 0 && !stat.empty() && stat.find(") Z") == std::string::npos;
  }
  bool Shows(const std::string& name) {
    return Eventually([&] { return !run_.Windows(name).empty(); }, seconds(60));
  }
  // How many windows are named name (a search that failed while windows
  // came and went is tried again).
  size_t Count(const std::string& name) {
    const std::string ids = run_.Run({"xdotool", "search", "--name", name});
    return static_cast<size_t>(std::count(ids.begin(), ids.end(), '\n'));
  }
  // The screen once the window named name is mapped.
  void PictureOf(const std::string& name, const std::string& file) {
    Eventually([&] { return !run_.Run({"xdotool", "search", "--onlyvisible", "--name", name}).empty(); }, seconds(60));
    run_.Picture(file);
  }
  // The alert's second of two buttons (88 points wide each, centred, 20
  // below): its centre.
  // The alert is clicked once it is mapped at its full size.
  bool ClickSecond(const std::string& name) {
    int w = 0, h = 0;
    const bool sized = Eventually([&] {
      const std::string id = run_.Run({"xdotool", "search", "--onlyvisible", "--name", name});
      if (id.empty()) return false;
      const std::string geometry = run_.Run({"xdotool", "getwindowgeometry", id.substr(0, id.find('\n'))});
      const size_t at = geometry.find("Geometry: ");
      return at != std::string::npos && std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h) == 2 && w >= 300;
    }, seconds(60));
    return sized && run_.Click(name, w / 2 + 48, h - 34);
  }
  // An item of the File menu, by its row: the menu bar's second title,
  // then the row (24 high; separators 9).
  bool FileMenu(int row_top) {
    if (!run_.Click("^Notes$", 90, 13)) return false;
    return run_.Click("^Notes$", 100, 26 + 4 + row_top + 12);
  }
  static constexpr int kOpenInBrowser = 0, kShowInFiles = 24, kUninstall = 24 + 24 + 9 + 24 + 9 + 24 + 9;
  // What is left in a folder, for failure messages.
  static std::string Left(const std::string& folder) {
    std::string out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      out += it->path().string() + "\n";
    return out;
  }
  // Whether the page's calls end "host_gone" (the core is away).
  bool HostGone() {
    json::Value last;
    const bool gone = Eventually([&] {
      last = page_->Evaluate("window.webkit.messageHandlers.wisp.postMessage({id:'u',power:'app',method:'use'})");
      return last["code"].StringOr("") == "host_gone";
    }, seconds(60));
    if (!gone) ADD_FAILURE() << "the call ended " << json::Write(last).value_or("?") << "; window alive: " << Alive(pid_);
    return gone;
  }

  int pid_ = 0;
  std::string ports_;
};

TEST_F(LiveAppLife, ASavingPageSavesForTheCoresQuit) {
  ASSERT_TRUE(Open()) << Log();
  ASSERT_TRUE(page_->Evaluate("document.getElementById('t').textContent = 'second'; true").BoolOr(false));
  // The core's quit asks the window to flush: the page saves, and the
  // core goes ahead; its window ends with it.
  const RawAnswer quit = Act("host.quit", "{}");
  EXPECT_EQ(quit.status, 200) << quit.body;
  ASSERT_TRUE(core_.WaitFor(seconds(60)).value_or(std::nullopt)) << Log();
  EXPECT_NE(Slurp(Notes().document).find("second"), std::string::npos) << Log();
  EXPECT_TRUE(Eventually([&] { return !Alive(pid_); }, seconds(60)));
}

TEST_F(LiveAppLife, ASavingPageIsHandedToTheCoreThatComesBackWithWhatItStored) {
  ASSERT_TRUE(Open()) << Log();
  ASSERT_TRUE(page_->Evaluate("store()").BoolOr(false));
  // A core that stops at once: the window keeps its page, its calls end
  // "host_gone".
  ASSERT_EQ(::kill(core_.pid(), SIGKILL), 0);
  (void)core_.WaitFor(seconds(30));
  ASSERT_TRUE(HostGone()) << Log();
  EXPECT_TRUE(Alive(pid_));

  // A core started again: the window hands the app over and ends; the new
  // window reads what the old page stored.
  page_.reset();
  NextPort();
  ASSERT_TRUE(StartCore()) << Log();
  ASSERT_TRUE(Eventually([&] { return !Alive(pid_); }, seconds(120))) << Log();
  const int old = pid_;
  ASSERT_TRUE(Connect()) << Log();
  EXPECT_NE(pid_, old);
  EXPECT_EQ(page_->Evaluate("stored()").StringOr(""), "local/indexed") << Log();
}

TEST_F(LiveAppLife, AThrowingPageIsUnsavedForTheCoreAndAskedOnceBeforeClosingOrReloading) {
  ASSERT_TRUE(Open()) << Log();
  ASSERT_TRUE(page_->Evaluate(kThrows).BoolOr(false));
  // The core hears "not saved": its quit is refused.
  const RawAnswer quit = Act("host.quit", "{}");
  EXPECT_NE(quit.body.find("quit-unsaved"), std::string::npos) << quit.status << " " << quit.body;

  ASSERT_TRUE(page_->Evaluate("window.mark = 1; true").BoolOr(false));
  ASSERT_TRUE(run_.Keys("^Notes$", {"ctrl+q", "ctrl+q", "ctrl+q", "ctrl+w", "ctrl+w"}));
  ASSERT_TRUE(Shows(kQuestion)) << Log();
  EXPECT_EQ(Count(kQuestion), 1u);
  // Keep Open, the default: the window stays as it was.
  ASSERT_TRUE(run_.Keys(kQuestion, {"Return"}));
  ASSERT_TRUE(Eventually([&] { return run_.Windows(kQuestion).empty(); }, seconds(60)));
  EXPECT_TRUE(Alive(pid_));
  EXPECT_TRUE(page_->Evaluate("window.mark === 1").BoolOr(false));

  // Reload asks with its own words; a close question stacked up before
  // would come here instead, and its second button would close the window.
  ASSERT_TRUE(run_.Keys("^Notes$", {"ctrl+r"}));
  ASSERT_TRUE(Shows(kQuestion)) << Log();
  ASSERT_TRUE(ClickSecond(kQuestion));
  ASSERT_TRUE(Until("window.mark === undefined && typeof stored === 'function'")) << Log();
  EXPECT_TRUE(Alive(pid_));
}

TEST_F(LiveAppLife, AFlushThatNeverSettlesIsUnsavedAfterItsLimitAndAskedOnce) {
  ASSERT_TRUE(Open()) << Log();
  ASSERT_TRUE(page_->Evaluate(kNeverSettles).BoolOr(false));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_.Keys("^Notes$", {"ctrl+w", "ctrl+q", "ctrl+q", "ctrl+q", "ctrl+w"}));
  ASSERT_TRUE(Shows(kQuestion)) << Log();
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(4500));
  EXPECT_EQ(Count(kQuestion), 1u);
  // Close Anyway ends the window's process.
  ASSERT_TRUE(ClickSecond(kQuestion));
  EXPECT_TRUE(Eventually([&] { return !Alive(pid_); }, seconds(60))) << Log();
  EXPECT_TRUE(run_.Windows(kQuestion).empty());
}

TEST_F(LiveAppLife, UninstallFromTheFileMenuRemovesTheAppAndEndsWithoutAskingAgain) {
  ASSERT_TRUE(Open()) << Log();
  ASSERT_TRUE(page_->Evaluate(kThrows).BoolOr(false));
  ASSERT_TRUE(FileMenu(kUninstall));
  ASSERT_TRUE(Shows("^Uninstall Notes\\?$")) << Log();
  ASSERT_TRUE(run_.Keys("^Uninstall Notes\\?$", {"Return"}));
  // The page could not save: asked once; after the core's "done" nothing
  // asks again.
  ASSERT_TRUE(Shows(kQuestion)) << Log();
  ASSERT_TRUE(ClickSecond(kQuestion));
  ASSERT_TRUE(Eventually([&] { return !Alive(pid_); }, seconds(60))) << Log();
  EXPECT_TRUE(run_.Windows(kQuestion).empty());
  // The core removed the app; its cache folder is gone (the first window
  // folder the core holds while the app's entry is in the Trash).
  EXPECT_TRUE(Eventually([&] { return !fs::exists(CacheFolder()); }, seconds(90))) << Left(CacheFolder()) << Log();
  EXPECT_TRUE(Eventually([&] {
    const json::Value snap = Snapshot();
    return snap.IsObject() && json::Write(snap).value_or("").find(Notes().id) == std::string::npos;
  }, seconds(60))) << Log();
  EXPECT_TRUE(run_.Windows(kQuestion).empty());
}

TEST_F(LiveAppLife, TheCoresUninstallEndsASavingWindowWithoutAQuestion) {
  ASSERT_TRUE(Open()) << Log();
  const RawAnswer gone = Act("app.uninstall", fmt::format(R"({{"id":"{}"}})", Notes().id));
  EXPECT_EQ(gone.status, 200) << gone.body;
  ASSERT_TRUE(Eventually([&] { return !Alive(pid_); }, seconds(90))) << Log();
  EXPECT_TRUE(run_.Windows(kQuestion).empty());
}

TEST_F(LiveAppLife, AMovedFileIsFollowedWithoutAReloadAndShownWhereItIsNow) {
  Portals portals(run_.f.root + "/portal", {});
  if (!portals.ready) GTEST_SKIP() << "no session bus: " << portals.skip;
  run_.f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = portals.address;
  ASSERT_TRUE(Open()) << Log();
  ASSERT_TRUE(page_->Evaluate("window.mark = 1; history.pushState({}, '', '/notes.html/list/2?q=1#f'); true").BoolOr(false));
  const std::string moved = run_.f.home + "/notes/b.html";
  fs::rename(Notes().document, moved);
  ASSERT_TRUE(Until("location.pathname === '/b.html/list/2' && location.search === '?q=1' && location.hash === '#f'"))
      << page_->Evaluate("location.href").StringOr("") << Log();
  EXPECT_TRUE(page_->Evaluate("window.mark === 1").BoolOr(false));

  ASSERT_TRUE(FileMenu(kShowInFiles));
  const std::string shown = run_.f.root + "/portal/shown.txt";
  ASSERT_TRUE(Eventually([&] { return !Slurp(shown).empty(); }, seconds(60))) << Log();
  EXPECT_EQ(Slurp(shown), "file://" + moved + "\n");

  ASSERT_TRUE(FileMenu(kOpenInBrowser));
  ASSERT_TRUE(Eventually([&] { return Slurp(run_.opened).find("/b.html/list/2?q=1#f") != std::string::npos; }, seconds(60)))
      << Slurp(run_.opened);
}

TEST_F(LiveAppLife, ALostCoreShowsTheBarAndAnUnsavedPageIsAskedBeforeTheHandOver) {
  ASSERT_TRUE(Open()) << Log();
  ASSERT_TRUE(page_->Evaluate("store()").BoolOr(false));
  ASSERT_TRUE(page_->Evaluate(kThrows).BoolOr(false));
  ASSERT_EQ(::kill(core_.pid(), SIGKILL), 0);
  (void)core_.WaitFor(seconds(30));
  ASSERT_TRUE(HostGone()) << Log();

  // With the core away, Uninstall cannot go ahead.
  ASSERT_TRUE(FileMenu(kUninstall));
  ASSERT_TRUE(Shows("^Uninstall Notes\\?$")) << Log();
  ASSERT_TRUE(run_.Keys("^Uninstall Notes\\?$", {"Return"}));
  ASSERT_TRUE(Shows("^Fernwick couldn't uninstall this app\\. Try again\\.$")) << Log();
  ASSERT_TRUE(run_.Keys("^Fernwick couldn't uninstall this app\\. Try again\\.$", {"Return"}));

  // The core comes back: the page is asked first; Keep Open keeps it.
  NextPort();
  ASSERT_TRUE(StartCore()) << Log();
  ASSERT_TRUE(Shows(kQuestion)) << Log();
  ASSERT_TRUE(run_.Keys(kQuestion, {"Return"}));
  ASSERT_TRUE(Eventually([&] { return run_.Windows(kQuestion).empty(); }, seconds(60)));
  EXPECT_TRUE(Alive(pid_));
  EXPECT_EQ(page_->Evaluate("stored()").StringOr(""), "local/indexed");

  // "Open Fernwick" tries again; Reload Anyway hands the app over.
  const std::vector<std::string> ids = run_.Windows("^Notes$");
  ASSERT_FALSE(ids.empty());
  const std::string geometry = run_.Run({"xdotool", "getwindowgeometry", ids.front()});
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("Geometry: "), "Geometry: %dx%d", &w, &h), 2) << geometry;
  ASSERT_TRUE(run_.Click("^Notes$", w - 50, 26 + 15));
  ASSERT_TRUE(Shows(kQuestion)) << Log();
  ASSERT_TRUE(ClickSecond(kQuestion));
  ASSERT_TRUE(Eventually([&] { return !Alive(pid_); }, seconds(120))) << Log();
  page_.reset();
  ASSERT_TRUE(Connect()) << Log();
  EXPECT_EQ(page_->Evaluate("stored()").StringOr(""), "local/indexed") << Log();
}

// The window with the host bar, the unsaved question and the uninstall
// question, light and dark (the desktop portal's appearance), as PNGs in
// apphost-pictures of the build folder.
class LiveAppLifePictures : public LiveAppLife, public ::testing::WithParamInterface<bool> {};

TEST_P(LiveAppLifePictures, TheBarAndTheQuestions) {
  const std::string scheme = GetParam() ? "dark" : "light";
  Portals portals(run_.f.root + "/portal", {}, GetParam());
  if (!portals.ready) GTEST_SKIP() << "no session bus: " << portals.skip;
  run_.f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = portals.address;
  ASSERT_TRUE(Open()) << Log();
  ASSERT_TRUE(page_->Evaluate(kThrows).BoolOr(false));
  ASSERT_TRUE(run_.Keys("^Notes$", {"ctrl+w"}));
  ASSERT_TRUE(Shows(kQuestion)) << Log();
  PictureOf(kQuestion, "life-unsaved-question-" + scheme + ".png");
  ASSERT_TRUE(run_.Keys(kQuestion, {"Return"}));
  ASSERT_TRUE(Eventually([&] { return run_.Windows(kQuestion).empty(); }, seconds(60)));

  ASSERT_TRUE(FileMenu(kUninstall));
  ASSERT_TRUE(Shows("^Uninstall Notes\\?$")) << Log();
  PictureOf("^Uninstall Notes\\?$", "life-uninstall-question-" + scheme + ".png");
  // Escape answers neither button: nothing is uninstalled.
  ASSERT_TRUE(run_.Keys("^Uninstall Notes\\?$", {"Escape"}));
  ASSERT_TRUE(Eventually([&] { return run_.Windows("^Uninstall Notes\\?$").empty(); }, seconds(60)));

  ASSERT_EQ(::kill(core_.pid(), SIGKILL), 0);
  (void)core_.WaitFor(seconds(30));
  ASSERT_TRUE(HostGone()) << Log();
  EXPECT_TRUE(Alive(pid_));
  EXPECT_TRUE(fs::exists(AppFolder() + "/app.json"));
  run_.Picture("life-host-bar-" + scheme + ".png");
}

INSTANTIATE_TEST_SUITE_P(Schemes, LiveAppLifePictures, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace fernwick::testing
