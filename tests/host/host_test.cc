// The host program, started for real: start-up lines, the settings file, a
// second launch, shutdown by signal, flags and the choice of port.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "lib/http/client.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ConfigWithPort(int port) {
  return "{\n  \"startOnLogin\": false,\n  \"port\": " + std::to_string(port) + "\n}";
}

// GET url with a Host header: the status, 0 on failure.
int GetStatus(int port, const std::string& host) {
  http::ClientRequest req;
  req.url = fmt::format("http://127.0.0.1:{}/", port);
  req.header.Set("Host", host);
  req.timeout = std::chrono::milliseconds(10000);
  auto r = http::Client().Do(req);
  return r ? (*r)->status : 0;
}

// Index of the first line containing text, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

TEST(Host, StartsInOrderServesAndStopsOnSigterm) {
  HostFolders f;
  int port = FreePort();
  f.WriteConfig(ConfigWithPort(port));
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray, waiting for signal..."));

  std::vector<std::string> want = {
      "[fernwick] Starting up...",
      "[fernwick] Config dir: " + f.config_dir,
      "[fernwick] Primary instance, proceeding...",
      "[fernwick] Config loaded: 0 trusted folder(s)",
      "Logger initialized at " + f.config_dir + "/fernwick.log",
      "Runtime ready (home=" + f.home + ")",
      "Listening on port " + std::to_string(port) + " (127.0.0.1 and ::1=",
      "Running without tray, waiting for signal...",
  };
  auto lines = host->Lines();
  int last = -1;
  for (const auto& w : want) {
    int i = IndexOf(lines, w);
    EXPECT_GT(i, last) << w;
    last = i;
  }

  // The server answers, and only for its own port in Host.
  int ok = GetStatus(port, fmt::format("127.0.0.1:{}", port));
  EXPECT_NE(ok, 0);
  EXPECT_NE(ok, 403);
  EXPECT_EQ(GetStatus(port, "127.0.0.1:1"), 403);

  EXPECT_TRUE(fs::exists(f.config_dir + "/sock"));
  EXPECT_TRUE(fs::exists(f.config_dir + "/lock"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  // Stamped lines go to standard error and to the log file alike.
  std::string log = f.ReadLog();
  EXPECT_NE(log.find("Z Logger initialized at "), std::string::npos);
  EXPECT_NE(log.find("Z Running without tray, waiting for signal...\n"), std::string::npos);
  EXPECT_NE(log.find("Z Shutting down...\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.config_dir + "/sock"));
  EXPECT_FALSE(fs::exists(f.config_dir + "/lock"));
}

TEST(Host, SecondLaunchHandsItsFileToTheFirst) {
  HostFolders f;
  f.WriteConfig(ConfigWithPort(FreePort()));
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  std::string doc = f.root + "/page.html";
  std::ofstream(doc) << "<p>page</p>";
  std::ofstream(f.root + "/other.html") << "<p>other</p>";
  auto second = RunFernwick(f, {"--no-tray", doc, f.root + "/other.html"});
  EXPECT_EQ(second.code, 0);
  EXPECT_NE(second.err.find("[fernwick] Another instance running, forwarding file..."), std::string::npos);
  EXPECT_TRUE(host->WaitForLine("Received file from another instance: " + doc));
  EXPECT_EQ(IndexOf(host->Lines(), "other.html"), -1);  // only the first file is handed over

  // With --autostart and no file the second launch sends nothing.
  auto quiet = RunFernwick(f, {"--no-tray", "--autostart"});
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err.find("opening dashboard"), std::string::npos);
  EXPECT_EQ(host->Stop(SIGINT), 0);
}

TEST(Host, FlagOnlyRuns) {
  HostFolders f;
  auto panel = RunFernwick(f, {"--panel"});
  EXPECT_EQ(panel.code, 1);
  EXPECT_EQ(panel.out, "{\"event\":\"exit\"}\n");
  EXPECT_FALSE(fs::exists(f.config_dir));  // no settings loaded, no lock taken

  auto bad = RunFernwick(f, {"--bogus"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("flag provided but not defined: -bogus"), std::string::npos);
  EXPECT_NE(bad.err.find("  -no-tray\n    \tRun without system tray (signal-based shutdown)\n"), std::string::npos);

  auto window = RunFernwick(f, {"--app-window"});  // without its argument it is no role
  EXPECT_EQ(window.code, 2);

  auto help = RunFernwick(f, {"-help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.err.find("Usage of fernwick:"), std::string::npos);
}

// Binds a port on 127.0.0.1 for the life of the value.
class HeldPort {
 public:
  explicit HeldPort(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    held_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 1) == 0;
  }
  ~HeldPort() { close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Both cases choose among the fixed candidate ports, so they run one after
// the other in one test.
TEST(Host, PortChoiceFallsBackFromTakenAndRetiredPorts) {
  {
    HostFolders f;
    f.WriteConfig("{\n  \"startOnLogin\": false\n}");
    // Other programs of the suite take 1212 (it is the first candidate),
    // a core of a long test for a minute or more: it is held here before
    // the core starts, once free, waiting up to 200 s of the test's 300.
    std::unique_ptr<HeldPort> held;
    for (int i = 0; i < 4000 && !(held && held->held()); ++i) {
      if (held) usleep(50000);
      held = std::make_unique<HeldPort>(1212);
    }
    ASSERT_TRUE(held->held()) << "port 1212 stayed taken by another program for 200 s";
    auto host = HostProcess::Start(f, {"--no-tray"});
    auto listening = host->WaitForLine("Listening on port ");
    ASSERT_TRUE(listening);
    EXPECT_TRUE(host->WaitForLine("Port 1212 is not available: ", 1s));
    EXPECT_EQ(listening->find("Listening on port 1212 "), std::string::npos);
    // A fresh choice with no remembered site ports tells nobody.
    EXPECT_EQ(IndexOf(host->Lines(), "hostname notice"), -1);
    EXPECT_EQ(host->Stop(SIGTERM), 0);
    std::string port = listening->substr(listening->find("Listening on port ") + 18);
    port = port.substr(0, port.find(' '));
    EXPECT_NE(f.ReadConfig().find("\"port\": " + port), std::string::npos) << f.ReadConfig();
  }
  {
    HostFolders f;
    f.WriteConfig("{\n  \"startOnLogin\": false,\n  \"port\": 24590\n}");
    auto host = HostProcess::Start(f, {"--no-tray"});
    auto listening = host->WaitForLine("Listening on port ");
    ASSERT_TRUE(listening);
    EXPECT_EQ(listening->find("24590"), std::string::npos);
    // The hostname notice is tried; without a display it cannot be shown and says so.
    EXPECT_TRUE(host->WaitForLine("Could not show the hostname notice: "));
    EXPECT_EQ(host->Stop(SIGTERM), 0);
    EXPECT_EQ(f.ReadConfig().find("24590"), std::string::npos);
  }
}

}  // namespace
}  // namespace fernwick::testing
