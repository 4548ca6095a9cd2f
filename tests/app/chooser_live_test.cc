// The desktop app's file and folder chooser over the real zenity, on a
// display of its own (Xvfb) with a window manager (openbox): the test plays
// the person, typing paths into
// each chooser window as it shows (xdotool).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/platform/desktop_chooser.h"
#include "lib/base/clock.h"
#include "lib/base/file_util.h"
#include "lib/base/private_dir.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::appmodel::PathDone;

std::string Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = base::Run(argv, "", std::chrono::seconds(60));
  EXPECT_TRUE(r && !r->timed_out) << fmt::format("{}", fmt::join(argv, " "));
  return r ? r->out : "";
}

class LiveChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (runs on a display server of its own)";
    // Not under /tmp: the chooser's location completes what is typed from
    // the folder's listing, which a whole test run's temporary folders
    // make slow enough that the completion lands among the typed keys.
    dir = *base::MakeTempDirIn("/var/tmp", "fernwick-chooser-");
    for (const char* f : {"x.htm", "X.HTML", "y.fernwick", "a.htm"}) std::ofstream(dir + "/" + f) << "<html></html>";
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // The dialogs' settings stay in their memory: written through dconf, they
    // start dconf-service on the test's bus, which outlives the bus holding
    // the test's output open, and CTest waits for that to its timeout.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  // The window of the next zenity this process starts (one not seen
  // before: a new zenity may get the ids of windows of one that ended), once
  // it is the active window: keys typed before the window manager made it
  // active are lost.
  std::string NextWindow() {
    std::string pid;
    while (pid.empty()) {
      for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || seen.contains(name)) continue;
        auto stat = base::ReadFileLimited(e.path().string() + "/stat", 4096);
        if (!stat || stat->find("(zenity) ") == std::string::npos) continue;
        const size_t close = stat->rfind(')');
        int ppid = 0;
        char st = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %c %d", &st, &ppid) != 2 || ppid != ::getpid()) continue;
        pid = name;
      }
      if (pid.empty()) std::this_thread::sleep_for(20ms);
    }
    seen.insert(pid);
    const std::string id = base::TrimSpace(Xdotool({"search", "--sync", "--onlyvisible", "--pid", pid}));
    Xdotool({"windowactivate", "--sync", id.substr(0, id.find('\n'))});
    return pid;
  }
  // Types keys into the next chooser until it ends: keys that reach a
  // window before the toolkit takes them are lost, so they are typed again
  // while it stays.
  void Answer(const std::function<void()>& keys) {
    const std::string pid = NextWindow();
    for (int round = 0; round < 20; ++round) {
      keys();
      // A loaded machine may take seconds to take typed keys in: typing
      // again sooner would mix the rounds' keys.
      const auto until = std::chrono::steady_clock::now() + 5s;
      while (std::chrono::steady_clock::now() < until) {
        if (!fs::exists("/proc/" + pid) || base::ReadFileLimited("/proc/" + pid + "/stat", 4096)
                                                .value_or("")
                                                .find(") Z ") != std::string::npos)
          return;
        std::this_thread::sleep_for(20ms);
      }
    }
    ADD_FAILURE() << "the chooser stayed";
  }
  // Types path (absolute) into the next chooser's location and takes it.
  void Pick(const std::string& path) {
    Answer([&] {
      // "/" shows the location (with "/" in it) whether it was shown or not,
      // where Ctrl+L would hide one already shown, as the chooser shows it
      // after one before closed so: every pick's first round was lost so,
      // typed again 5 s later. The location's whole text is typed over: a
      // round before may have left some of its keys there.
      Xdotool({"key", "--delay", "50", "slash"});
      Xdotool({"key", "--delay", "50", "ctrl+a"});
      Xdotool({"type", "--delay", "20", path});
      Xdotool({"key", "--delay", "50", "Return"});
    });
  }
  // Asks the chooser while the person acts; the answer.
  std::optional<std::string> Ask(const std::function<void(PathDone)>& ask, const std::function<void()>& person) {
    std::optional<std::optional<std::string>> got;
    ask([&](std::optional<std::string> p) { got = std::move(p); });
    std::thread t(person);
    loop.RunUntil([&] { return got.has_value(); }, std::chrono::seconds(120));
    t.join();
    EXPECT_TRUE(got.has_value());
    return got.value_or(std::nullopt);
  }

  std::string dir;
  std::set<std::string> seen;
  app::loop::Loop loop{base::SystemClock()};
  app::platform::DesktopChooser chooser{loop};
};

TEST_F(LiveChooser, InstallAsksAgainForAnUnlistedExtension) {
  auto install = [&](PathDone d) { chooser.chooseFileToInstall(std::move(d)); };
  EXPECT_EQ(Ask(install,
                [&] {
                  Pick(dir + "/x.htm");
                  Pick(dir + "/X.HTML");
                }),
            dir + "/X.HTML");
  EXPECT_EQ(Ask(install, [&] { Pick(dir + "/y.fernwick"); }), dir + "/y.fernwick");
}

TEST_F(LiveChooser, OpenTakesHtmAndCancelGivesNone) {
  auto open = [&](PathDone d) { chooser.chooseFile(std::move(d)); };
  EXPECT_EQ(Ask(open, [&] { Pick(dir + "/a.htm"); }), dir + "/a.htm");
  EXPECT_EQ(Ask(open,
                [&] { Answer([&] { Xdotool({"key", "--delay", "50", "Escape"}); }); }),
            std::nullopt);
  auto folder = [&](PathDone d) { chooser.choose(std::nullopt, {}, std::move(d)); };
  fs::create_directories(dir + "/site");
  EXPECT_EQ(Ask(folder, [&] { Pick(dir + "/site"); }), dir + "/site");
}

TEST_F(LiveChooser, SavePresetsTheSuggestedName) {
  auto save = [&](PathDone d) { chooser.chooseDestination("notes.html", std::move(d)); };
  const auto got = Ask(save, [&] { Answer([&] { Xdotool({"key", "--delay", "50", "Return"}); }); });
  ASSERT_TRUE(got);
  EXPECT_EQ(fs::path(*got).filename(), "notes.html");
}

// Over a stand-in for the desktop portal: what each pick asks of it, and
// its answers taken (an unlisted extension asking again, a cancel as none).
TEST(LivePortal, EachPickAsksThePortalWhereOneAnswers) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr) << "runs under dbus-run-session";
  const std::string dir = *base::MakeTempDir("fernwick-portal-");
  HostFolders folders;
  folders.program = FERNWICK_FAKE_PORTAL_BIN;
  folders.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  auto portal = HostProcess::Start(folders, {"file://" + dir + "/x.htm", "file://" + dir + "/X.HTML", "cancel",
                                             "file://" + dir + "/notes%20new.html", "file://" + dir + "/site"});
  ASSERT_TRUE(portal->WaitForLine("ready")) << fmt::format("{}", fmt::join(portal->Lines(), "\n"));
  app::loop::Loop loop{base::SystemClock()};
  app::platform::DesktopChooser chooser{loop};
  auto ask = [&](const std::function<void(PathDone)>& pick) {
    std::optional<std::optional<std::string>> got;
    pick([&](std::optional<std::string> p) { got = std::move(p); });
    EXPECT_TRUE(loop.RunUntil([&] { return got.has_value(); }, std::chrono::seconds(60)));
    return got.value_or(std::nullopt);
  };
  EXPECT_EQ(ask([&](PathDone d) { chooser.chooseFileToInstall(std::move(d)); }), dir + "/X.HTML");
  EXPECT_EQ(ask([&](PathDone d) { chooser.chooseFile(std::move(d)); }), std::nullopt);
  EXPECT_EQ(ask([&](PathDone d) { chooser.chooseDestination("notes.html", std::move(d)); }), dir + "/notes new.html");
  EXPECT_EQ(ask([&](PathDone d) { chooser.choose(std::nullopt, {}, std::move(d)); }), dir + "/site");
  // The portal's lines are read beside its answers: the last may come after
  // the answer it printed them for.
  std::vector<std::string> calls;
  for (int look = 0; look < 600 && calls.size() < 5; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    calls.clear();
    for (const auto& l : portal->Lines())
      if (l.find(" title=") != std::string::npos) calls.push_back(l);
  }
  ASSERT_EQ(calls.size(), 5u) << fmt::format("{}", fmt::join(portal->Lines(), "\n"));
  const std::string install = "'filters': <[('.html, .fernwick', [(uint32 0, '*.[hH][tT][mM][lL]'), "
                              "(0, '*.[fF][eE][rR][nN][wW][iI][cC][kK]')])]>";
  for (const std::string& call : {calls[0], calls[1]}) {  // asked again
    EXPECT_TRUE(call.starts_with("OpenFile title= options=")) << call;
    EXPECT_NE(call.find(install), std::string::npos) << call;
    EXPECT_NE(call.find("'modal': <true>"), std::string::npos) << call;
  }
  EXPECT_NE(calls[0], calls[1]);  // each its own request
  EXPECT_NE(calls[2].find("'.html, .htm, .fernwick'"), std::string::npos) << calls[2];
  EXPECT_TRUE(calls[3].starts_with("SaveFile title=Recover missing file options=")) << calls[3];
  EXPECT_NE(calls[3].find("'accept_label': <'Recover'>"), std::string::npos) << calls[3];
  EXPECT_NE(calls[3].find("'current_name': <'notes.html'>"), std::string::npos) << calls[3];
  EXPECT_NE(calls[4].find("'directory': <true>"), std::string::npos) << calls[4];
  EXPECT_EQ(calls[4].find("filters"), std::string::npos) << calls[4];
  EXPECT_EQ(portal->Stop(SIGTERM), 0);
  fs::remove_all(dir);
}

// Without a portal and without a display to show zenity on, a pick gives
// none and says why.
TEST(LivePortal, WithNeitherAPickIsNoneAndSaysWhy) {
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  app::loop::Loop loop{base::SystemClock()};
  std::optional<std::optional<std::string>> got;
  ::testing::internal::CaptureStderr();
  {
    app::platform::DesktopChooser chooser{loop};
    chooser.chooseFile([&](std::optional<std::string> p) { got = std::move(p); });
    EXPECT_TRUE(loop.RunUntil([&] { return got.has_value(); }, std::chrono::seconds(60)));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_EQ(err, "Fernwick: no file chooser here (no desktop portal, no zenity)\n");
}

}  // namespace
}  // namespace fernwick::testing
