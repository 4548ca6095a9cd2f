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

std::string Output(const std::vector<std::string>& argv, const std::string& display = "") {
  base::ProcessOptions o;
  o.argv = argv;
  if (!display.empty()) o.env_entries = {"DISPLAY=" + display};
  auto r = base::Run(o, "", std::chrono::seconds(30));
  return r ? r->out : "";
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

TEST(LiveAppWindow, TheCoreOpensAnAppThroughTheLauncher) {
  for (const char* program : {FERNWICK_BIN, PAGEAPP_BIN}) {
    EXPECT_EQ(Output({"ldd", program}).find("libQt6"), std::string::npos) << program;
  }
  base::XvfbDisplay display("800x600x24");
  if (display.name().empty()) GTEST_SKIP() << "no X server: " << display.why();
  HostFolders f;
  const fs::path dir = fs::path(f.InstallProgram()).parent_path();
  for (const std::string from : {std::string(PAGEAPP_BIN), std::string(APPHOST_LIB), std::string(APPHOST_LIB) + ".sig"}) {
    if (!fs::exists(from)) GTEST_SKIP() << from << " is not built (a build that does not sign its library)";
    fs::copy_file(from, dir / fs::path(from).filename());
  }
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
  auto opened = core->WaitForLine("fernwick-pageapp: Notes opens http://", std::chrono::seconds(60));
  ASSERT_TRUE(opened);
  EXPECT_NE(opened->find(".localhost:" + std::to_string(port) + "/notes/notes.html with its window key"), std::string::npos)
      << *opened;
  auto window_up = [&] { return !Output({"xdotool", "search", "--name", "^Notes$"}, display.name()).empty(); };
  EXPECT_TRUE(Eventually(window_up, std::chrono::seconds(30)));
  // Long past the window child's hello limit the window is still there.
  std::this_thread::sleep_for(std::chrono::seconds(90));
  std::string lines;
  for (const auto& l : core->Lines()) lines += l + "\n";
  EXPECT_TRUE(window_up()) << lines;
  EXPECT_EQ(core->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
