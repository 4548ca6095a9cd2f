// The launcher socket as a running core serves it: where it lives, who may
// use it, what a hello is answered with.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kID[] = "0123456789abcdef";

void SeedTodo(const HostFolders& f) {
  fs::create_directories(f.config_dir + "/apps");
  std::ofstream(f.config_dir + "/apps/installed-v2.json") << fmt::format(
      R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Todo","documentPath":"{}/todo.html",)"
      R"("launcherPath":"","installedAt":"2026-01-02T03:04:05Z","owner":"yours"}}]}})",
      kID, f.home);
  std::ofstream(f.home + "/todo.html") << "<html><body>todo</body></html>";
}

mode_t Perm(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A window's end of the launcher socket.
class Window {
 public:
  explicit Window(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Window() { ::close(fd_); }
  bool connected() const { return connected_; }
  void Write(std::string_view s) { (void)!::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // What the core wrote until it closed its end; nullopt when it kept the
  // connection open for the whole limit.
  std::optional<std::string> UntilClosed(std::chrono::seconds limit) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char b[4096];
      ssize_t n = ::read(fd_, b, sizeof b);
      if (n <= 0) return got;
      got.append(b, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::unique_ptr<HostProcess> StartCore(HostFolders& f) {
  f.WriteConfig(fmt::format("{{\"startOnLogin\":false,\"port\":{}}}", FreePort()));
  auto host = HostProcess::Start(f, {"--no-tray"});
  std::string seen;
  if (!host->WaitForLine("Running without tray, waiting for signal...")) {
    for (const auto& l : host->Lines()) seen += l + "\n";
    ADD_FAILURE() << "the core did not start:\n" << seen;
  }
  return host;
}

TEST(Launchers, TheSocketRefusesWhatItMust) {
  HostFolders f;
  SeedTodo(f);
  auto host = StartCore(f);
  const std::string sock = f.config_dir + "/apps/sock";
  EXPECT_EQ(Perm(sock), 0600u);
  EXPECT_EQ(Perm(f.config_dir + "/apps"), 0700u);
  struct Case {
    std::string name, hello, want;
  } cases[] = {
      {"version 4", fmt::format(R"({{"type":"hello","v":4,"id":"{}"}})" "\n", kID), R"({"type":"refuse","code":"failed"})" "\n"},
      {"upper-case id", R"({"type":"hello","v":3,"id":"0123456789ABCDEF"})" "\n", R"({"type":"refuse","code":"unknown"})" "\n"},
      {"no child's secret", fmt::format(R"({{"type":"hello","v":3,"id":"{}","secret":"{}"}})" "\n", kID, std::string(64, 'a')),
       R"({"type":"refuse","code":"untrusted"})" "\n"},
      {"5000 bytes without a line feed", std::string(5000, ' '), ""},
  };
  for (const auto& c : cases) {
    Window w(sock);
    ASSERT_TRUE(w.connected()) << c.name;
    w.Write(c.hello);
    EXPECT_EQ(w.UntilClosed(30s), c.want) << c.name;
  }
  // Silence: closed unanswered after the hello's 5 seconds.
  Window silent(sock);
  ASSERT_TRUE(silent.connected());
  EXPECT_EQ(silent.UntilClosed(60s), "");
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  EXPECT_NE(f.ReadLog().find("Refused a launcher for Todo: pageapps: the connecting app is not the one Fernwick installed"),
            std::string::npos)
      << f.ReadLog();
  EXPECT_FALSE(fs::exists(sock));
}

TEST(Launchers, ALongConfigPathMovesTheSocketToAPrivateRuntimeFolder) {
  HostFolders f;
  // apps/sock at exactly 100 bytes.
  f.base = f.root + "/" + std::string(90 - std::string("/fernwick").size() - 1 - f.root.size(), 'c');
  f.config_dir = f.base + "/fernwick";
  fs::create_directories(f.base);
  const std::string runtime = f.root + "/run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  f.extra_env["XDG_RUNTIME_DIR"] = runtime;
  SeedTodo(f);
  ASSERT_EQ((f.config_dir + "/apps/sock").size(), 100u);
  auto host = StartCore(f);
  std::string folder;
  for (const auto& e : fs::directory_iterator(runtime)) {
    if (e.path().filename().string().rfind("fernwick-apps-", 0) == 0) folder = e.path().string();
  }
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(Perm(folder), 0700u);
  EXPECT_EQ(Perm(folder + "/sock"), 0600u);
  EXPECT_FALSE(fs::exists(f.config_dir + "/apps/sock"));
  Window w(folder + "/sock");
  ASSERT_TRUE(w.connected());
  w.Write(R"({"type":"hello","v":3,"id":"0123456789ABCDEF"})" "\n");
  EXPECT_EQ(w.UntilClosed(30s), R"({"type":"refuse","code":"unknown"})" "\n");
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST(Launchers, APlantedLinkOrForeignFolderIsRefused) {
  HostFolders f;
  // apps/sock at exactly 100 bytes.
  f.base = f.root + "/" + std::string(90 - std::string("/fernwick").size() - 1 - f.root.size(), 'c');
  f.config_dir = f.base + "/fernwick";
  fs::create_directories(f.base);
  const std::string runtime = f.root + "/run";
  fs::create_directories(runtime);
  f.extra_env["XDG_RUNTIME_DIR"] = runtime;
  SeedTodo(f);
  // Where the core would put its folder: learn the name from a first start.
  {
    auto host = StartCore(f);
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  }
  std::string folder;
  for (const auto& e : fs::directory_iterator(runtime)) folder = e.path().string();
  ASSERT_FALSE(folder.empty());
  fs::remove_all(folder);
  const std::string elsewhere = f.root + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, folder);
  auto host = StartCore(f);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  EXPECT_NE(f.ReadLog().find("HTML file apps: cannot listen on " + folder + "/sock: "), std::string::npos) << f.ReadLog();
  EXPECT_FALSE(fs::exists(elsewhere + "/sock"));
}

}  // namespace
}  // namespace fernwick::testing
