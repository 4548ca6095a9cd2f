// The launcher and the app host library as a real core uses them
// (LiveAppWindow): a program copy with fernwick-pageapp, the library and its
// signature beside it, opening an installed app from fernwick --app, under
// Xvfb.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "lib/base/xvfb_testing.h"
#include "tests/app_sites/app_fixture.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kNotes[] = "0123456789abcdef";
// How long the core waits for a window child's hello on its pipes, and how
// long a child whose connection ended has to end before it is killed.
constexpr auto kChildHelloLimit = std::chrono::seconds(60);
constexpr auto kEndedChildGrace = std::chrono::seconds(3);

std::string Output(const std::vector<std::string>& argv, const std::string& display = "") {
  base::ProcessOptions o;
  o.argv = argv;
  if (!display.empty()) o.env_entries = {"DISPLAY=" + display};
  auto r = base::Run(o, "", std::chrono::seconds(30));
  return r ? r->out : "";
}

// An xdotool step on display, asked again when it fails: its search gives up
// when a window it looks at goes away meanwhile (X's BadWindow).
std::string XStep(const std::vector<std::string>& argv, const std::string& display) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    base::ProcessOptions o;
    o.argv = argv;
    o.env_entries = {"DISPLAY=" + display};
    auto r = base::Run(o, "", std::chrono::seconds(30));
    if (r && r->status.ok()) return r->out;
  }
  return "";
}

// One line to the core's launcher socket, and its answer.
std::string Hello(const std::string& socket, const std::string& line) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, socket.data(), std::min(socket.size(), sizeof a.sun_path - 1));
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') got += c;
  }
  ::close(fd);
  return got;
}

// The folder of f's program copy, with the launcher, the app host library
// and its signature beside the core; "" when the library is not signed in
// this build.
fs::path CopyPrograms(HostFolders& f) {
  const fs::path dir = fs::path(f.InstallProgram()).parent_path();
  for (const std::string& from :
       {std::string(PAGEAPP_BIN), std::string(APPHOST_LIB), std::string(APPHOST_LIB) + ".sig"}) {
    if (!fs::exists(from)) return {};
    fs::copy_file(from, dir / fs::path(from).filename());
  }
  return dir;
}

TEST(LiveAppWindow, TheCoreOpensAnAppThroughTheLauncher) {
  for (const char* program : {FERNWICK_BIN, PAGEAPP_BIN}) {
    EXPECT_EQ(Output({"ldd", program}).find("libQt6"), std::string::npos) << program;
  }
  base::XvfbDisplay display("800x600x24");
  if (display.name().empty()) GTEST_SKIP() << "no X server: " << display.why();
  HostFolders f;
  if (CopyPrograms(f).empty()) GTEST_SKIP() << "the app host library is not built signed";
  WriteFile(f.home + "/notes/notes.html", "<html><head><title>Notes</title></head><body>notes</body></html>");
  SeedApps(f, {{kNotes, "Notes", f.home + "/notes/notes.html"}});
  f.extra_env["DISPLAY"] = display.name();
  const int port = FreePort();
  f.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}}})", port));
  auto core = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(core->WaitForLine("Running without tray, waiting for signal..."));
  // The core writes the app's app.json at start when it is missing.
  const std::string app_json = f.home + "/.local/share/fernwick-apps/" + std::string(kNotes) + "/app.json";
  ASSERT_TRUE(Eventually([&] { return fs::exists(app_json); }));

  // A hello without the window's secret is not trusted.
  const std::string socket = f.config_dir + "/apps/sock";
  EXPECT_EQ(Hello(socket, fmt::format(R"({{"type":"hello","v":3,"id":"{}","pid":1}})" "\n", kNotes)),
            R"({"type":"refuse","code":"untrusted"})");
  EXPECT_TRUE(core->WaitForLine("Refused a launcher for Notes: "));

  RunOutput forward = RunFernwick(f, {"--app", kNotes});
  EXPECT_EQ(forward.code, 0) << forward.err;
  auto opened = core->WaitForLine("fernwick-pageapp: Notes opens http://", std::chrono::seconds(180));
  ASSERT_TRUE(opened);
  // The window child says where it opens once its hello over the pipes was
  // answered: the core's hello limit for it ran from before this moment.
  const auto hello_limit_ends = std::chrono::steady_clock::now() + kChildHelloLimit;
  EXPECT_NE(opened->find(".localhost:" + std::to_string(port) + "/notes/notes.html with its window key"), std::string::npos)
      << *opened;
  auto window_up = [&] { return !Output({"xdotool", "search", "--name", "^Notes$"}, display.name()).empty(); };
  EXPECT_TRUE(Eventually(window_up, std::chrono::seconds(120)));
  // Past the window child's hello limit, and past the grace a child whose
  // connection the core ended has before it is killed, the window is still
  // there.
  std::this_thread::sleep_until(hello_limit_ends + kEndedChildGrace + std::chrono::seconds(5));
  std::string lines;
  for (const auto& l : core->Lines()) lines += l + "\n";
  EXPECT_TRUE(window_up()) << lines;
  EXPECT_EQ(core->Stop(SIGTERM), 0);
}

// The window's page as the web engine's remote debugging port lists it:
// the launcher is started through a wrapper (FERNWICK_APP_WINDOW) that
// turns that port on. The page writes its viewport's size and
// navigator.userAgent into its title, which a placeholder page (whose
// policy allows no script) would not. It wishes for 800 × 600; the zoom
// kept in window.ini is 1.2, and Ctrl+= makes it 1.25. The screen is drawn
// into window-light.png of apphost-pictures in the build folder.
TEST(LiveAppWindow, TheWindowShowsTheDocumentAtItsAddress) {
  base::XvfbDisplay display("1024x768x24");
  if (display.name().empty()) GTEST_SKIP() << "no X server: " << display.why();
  HostFolders f;
  const fs::path dir = CopyPrograms(f);
  if (dir.empty()) GTEST_SKIP() << "the app host library is not built signed";
  const int debug_port = FreePort();
  const std::string wrapper = (dir / "window-wrapper").string();
  WriteFile(wrapper, fmt::format("#!/bin/sh\nQTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:{} exec {} \"$@\"\n", debug_port,
                                 (dir / "fernwick-pageapp").string()));
  fs::permissions(wrapper, fs::perms::owner_all);
  WriteFile(f.home + "/notes/notes.html",
            "<html><head><title>Notes</title>"
            R"(<script type="text/x-wisp-app">{"window":{"width":800,"height":600}}</script></head>)"
            "<body style='font:40px sans-serif'>Notes from elsewhere<script>"
            "const say = () => document.title = `doc ${innerWidth}x${innerHeight} ${navigator.userAgent}`;"
            "say(); addEventListener('resize', say)</script></body></html>");
  SeedApps(f, {{kNotes, "Notes", f.home + "/notes/notes.html", "", "elsewhere"}});
  const std::string ini = f.home + "/.local/share/fernwick-apps/" + std::string(kNotes) + "/window.ini";
  WriteFile(ini, "[General]\nPageZoom=1.2\n");
  f.extra_env["DISPLAY"] = display.name();
  f.extra_env["FERNWICK_APP_WINDOW"] = wrapper;
  const int port = FreePort();
  f.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}}})", port));
  auto core = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(core->WaitForLine("Running without tray, waiting for signal..."));
  // The seeded app has no app.json until the core writes it after its start;
  // the launcher needs it.
  const std::string app_json = f.home + "/.local/share/fernwick-apps/" + std::string(kNotes) + "/app.json";
  ASSERT_TRUE(Eventually([&] { return fs::exists(app_json); }, std::chrono::seconds(60)));
  RunOutput forward = RunFernwick(f, {"--app", kNotes});
  EXPECT_EQ(forward.code, 0) << forward.err;
  json::Value page;
  auto shown = [&](const std::string& lead) {
    const json::Value list = ParseJSON(Output({"curl", "-s", fmt::format("http://127.0.0.1:{}/json/list", debug_port)}));
    if (!list.IsArray()) return false;
    for (size_t i = 0; i < list.size(); i++)
      if (list[i]["type"].StringOr("") == "page" && list[i]["title"].StringOr("").starts_with(lead)) page = list[i];
    return page.IsObject();
  };
  std::string lines;
  // 800 × 600 at 1.2.
  ASSERT_TRUE(Eventually([&] { return shown("doc 667x500 "); }, std::chrono::seconds(180))) << [&] {
    for (const auto& l : core->Lines()) lines += l + "\n";
    return lines;
  }();
  const std::string title(page["title"].StringOr(""));
  EXPECT_TRUE(title.ends_with(" FernwickApp/2")) << title;
  const std::string url(page["url"].StringOr(""));
  EXPECT_TRUE(url.starts_with("http://")) << url;
  EXPECT_NE(url.find(".localhost:" + std::to_string(port) + "/notes/notes.html"), std::string::npos) << url;
  // The page's area is centred on the screen below the window's menu bar.
  const std::string geometry = XStep({"xdotool", "search", "--name", "^Notes$", "getwindowgeometry"}, display.name());
  EXPECT_NE(geometry.find("Geometry: 800x626"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Position: 112,71"), std::string::npos) << geometry;
  const char* build = std::getenv("FW_BINARY_DIR");
  if (build != nullptr) {
    fs::create_directories(std::string(build) + "/apphost-pictures");
    EXPECT_EQ(Output({SCREEN_GRAB, std::string(build) + "/apphost-pictures/window-light.png"}, display.name()), "");
  }
  XStep({"xdotool", "search", "--name", "^Notes$", "windowfocus", "--sync", "key", "ctrl+equal"}, display.name());
  EXPECT_TRUE(Eventually([&] { return shown("doc 640x480 "); }));
  EXPECT_NE(Slurp(ini).find("PageZoom=1.25"), std::string::npos) << Slurp(ini);

  // Moved and closed, the window keeps its frame; opened again, that frame
  // wins over the page's wish.
  XStep({"xdotool", "search", "--name", "^Notes$", "windowmove", "--sync", "10", "20"}, display.name());
  // A key reaching the window before it has taken the focus is lost: Ctrl+W
  // is pressed again every two seconds while the window stays.
  auto closed = [&] {
    for (int i = 0; i < 60; ++i) {
      XStep({"xdotool", "search", "--name", "^Notes$", "windowfocus", "--sync", "key", "ctrl+w"}, display.name());
      if (Eventually([&] { return Output({"xdotool", "search", "--name", "^Notes$"}, display.name()).empty(); },
                     std::chrono::seconds(2)))
        return true;
    }
    return false;
  };
  ASSERT_TRUE(closed());
  // A press whose window went away before its key came up leaves Ctrl and W
  // held in the X server, whose repeats would close the next window too.
  XStep({"xdotool", "keyup", "ctrl", "w"}, display.name());
  // Opened again once the window's program has ended: a new program, not an
  // ending one asked to come forward.
  const std::string program = (dir / "fernwick-pageapp").string();
  ASSERT_TRUE(Eventually([&] { return Output({"pgrep", "-f", "^" + program}).empty(); }, std::chrono::seconds(60)));
  EXPECT_NE(Slurp(ini).find("DocumentWindow="), std::string::npos) << Slurp(ini);
  page = json::Value();
  RunOutput again = RunFernwick(f, {"--app", kNotes});
  EXPECT_EQ(again.code, 0) << again.err;
  ASSERT_TRUE(Eventually([&] { return shown("doc 640x480 "); }, std::chrono::seconds(180)));
  const std::string moved = XStep({"xdotool", "search", "--name", "^Notes$", "getwindowgeometry"}, display.name());
  EXPECT_NE(moved.find("Position: 10,20"), std::string::npos) << moved;
  EXPECT_EQ(core->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
