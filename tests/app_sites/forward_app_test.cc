// fernwick --app as a desktop entry runs it: wrong arguments, no core
// running (one core started), and peers on the single-instance socket that
// never finish starting or cannot open apps.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/app_sites/app_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kID[] = "0123456789abcdef";
constexpr char kUsage[] = "usage: fernwick --app <install id>\n";

TEST(ForwardApp, WrongArgumentsGiveTheUsageLine) {
  HostFolders f;
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--app"}, {"--app", kID, kID}, {"--app", "0123456789ABCDEF"}, {"--app", "012345678901234"}}) {
    RunOutput r = RunFernwick(f, args);
    EXPECT_EQ(r.code, 2) << args.size();
    EXPECT_EQ(r.err, kUsage);
  }
  EXPECT_FALSE(fs::exists(f.config_dir + "/lock"));
}

// A peer on the single-instance socket that, for every connection, writes
// the banner, reads the command and answers `answer` ("" closes unanswered).
class FakePeer {
 public:
  FakePeer(const std::string& dir, std::string answer) : answer_(std::move(answer)) {
    fs::create_directories(dir);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir + "/sock";
    std::memcpy(addr.sun_path, path.data(), path.size());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    thread_ = std::thread([this] { Loop(); });
  }
  ~FakePeer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int commands() const { return commands_.load(); }

 private:
  void Loop() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      const std::string banner = "FERNWICK-SINGLE-INSTANCE-1\n";
      (void)!::write(c, banner.data(), banner.size());
      char b[4200];
      std::string got;
      while (got.find('\n') == std::string::npos) {
        ssize_t n = ::read(c, b, sizeof b);
        if (n <= 0) break;
        got.append(b, static_cast<size_t>(n));
      }
      commands_++;
      if (!answer_.empty()) (void)!::write(c, (answer_ + "\n").data(), answer_.size() + 1);
      ::close(c);
    }
  }
  std::string answer_;
  int fd_ = -1;
  std::atomic<int> commands_{0};
  std::thread thread_;
};

TEST(ForwardApp, APeerThatCannotOpenAppsOrNeverFinishesStarting) {
  {
    HostFolders f;
    FakePeer peer(f.config_dir, "");
    RunOutput r = RunFernwick(f, {"--app", kID});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "fernwick --app: the running Fernwick cannot open apps; update it\n");
    EXPECT_EQ(peer.commands(), 1);
  }
  HostFolders f;
  FakePeer peer(f.config_dir, "starting");
  auto began = std::chrono::steady_clock::now();
  RunOutput r = RunFernwick(f, {"--app", kID});
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "fernwick --app: Fernwick did not start in time\n");
  EXPECT_GE(took, 19s);
  EXPECT_GT(peer.commands(), 10);
  EXPECT_FALSE(fs::exists(f.config_dir + "/lock"));  // no core was started
}

TEST(ForwardApp, WithNoCoreRunningOneIsStarted) {
  HostFolders f;
  WriteFile(f.home + "/notes/todo.html", "<html><title>Todo</title></html>");
  SeedApps(f, {{kID, "Todo", f.home + "/notes/todo.html"}});
  f.extra_env["FERNWICK_APP_WINDOW"] = FAKEWINDOW;
  f.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort()));
  // The core started detached is ended however the test goes: the one
  // whose process id the lock holds.
  struct EndCore {
    const HostFolders& f;
    ~EndCore() {
      if (int pid = std::atoi(Slurp(f.config_dir + "/lock").c_str()); pid > 0 && ::kill(pid, SIGTERM) == 0) {
        Eventually([pid] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(30));
      }
    }
  } end_core{f};
  RunOutput r = RunFernwick(f, {"--app", kID});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  int pid = 0;
  ASSERT_TRUE(Eventually([&] { return (pid = std::atoi(Slurp(f.config_dir + "/lock").c_str())) > 0; }));
  std::string cmdline = Slurp(fmt::format("/proc/{}/cmdline", pid));
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  EXPECT_NE(cmdline.find(" --autostart"), std::string::npos) << cmdline;
  EXPECT_TRUE(Eventually([&] { return !WindowRecords(f).empty(); }));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(Eventually([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(30)));
  const std::string log = f.ReadLog();
  size_t starts = 0;
  for (size_t at = 0; (at = log.find("Logger initialized", at)) != std::string::npos; ++at) starts++;
  EXPECT_EQ(starts, 1u) << log;
}

}  // namespace
}  // namespace fernwick::testing
