// The app host library itself (LiveAppHost), driven by apphost_driver under
// the offscreen platform: what it shows for a launcher too old, a launch and
// a refusal, and what it says on the launcher socket.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSecret(64, 'c');

class LiveAppHost : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *base::MakeTempDir("apphost-");
    sock_ = dir_ + "/sock";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, sock_.data(), sock_.size());
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd_, 4), 0);
  }
  void TearDown() override {
    if (core_.joinable()) core_.join();
    ::close(fd_);
    fs::remove_all(dir_);
  }
  // A core that answers the first hello with reply and keeps the
  // connection until the window closes it.
  void Core(std::string reply) {
    core_ = std::thread([this, reply] {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      char ch;
      while (::read(c, &ch, 1) == 1 && ch != '\n') hello_ += ch;
      (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      while (::read(c, &ch, 1) == 1) {
      }
      ::close(c);
    });
  }
  // PageAppMain's result and what the person saw.
  std::pair<std::string, std::string> Drive(int loader, const std::string& socket) {
    base::ProcessOptions opts;
    opts.argv = {APPHOST_DRIVER, APPHOST_LIB, std::to_string(loader), dir_ + "/seen"};
    opts.env_entries = {"QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software", "HOME=" + dir_,
                        "XDG_RUNTIME_DIR=" + dir_, "FERNWICK_APP_ID=0123456789abcdef", "FERNWICK_APP_NAME=Notes",
                        "FERNWICK_APP_SOCKET=" + socket, fmt::format("FERNWICK_APP_OWNER={}", ::getuid())};
    auto ran = base::Run(opts, kSecret + "\n", std::chrono::seconds(120));
    EXPECT_TRUE(ran);
    if (!ran) return {};
    EXPECT_TRUE(ran->status.ok()) << ran->err;
    return {ran->out, base::ReadFile(dir_ + "/seen").value_or("")};
  }
  bool Connected() {
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

  std::string dir_, sock_, hello_;
  int fd_ = -1;
  std::thread core_;
};

TEST_F(LiveAppHost, ALauncherTooOldGetsOneAlertAndThree) {
  auto [result, seen] = Drive(0, sock_);
  EXPECT_EQ(result, "3\n");
  EXPECT_EQ(seen, "alert Notes needs to be set up again|Open Fernwick, which updates Notes, then open Notes again.\n");
  EXPECT_TRUE(fs::file_size(dir_ + "/seen.png") > 0);
  EXPECT_FALSE(Connected()) << "no socket is opened";
}

TEST_F(LiveAppHost, ALaunchOpensTheAppsWindow) {
  Core(R"({"type":"launch","url":"http://notes.localhost:1/n.html","title":"Notes","windowKey":"00"})" "\n");
  auto [result, seen] = Drive(1, sock_);
  EXPECT_EQ(result, "0\n");
  EXPECT_EQ(seen, "window Notes\n");
  core_.join();
  EXPECT_TRUE(hello_.starts_with(R"({"type":"hello","v":3,"id":"0123456789abcdef","pid":)")) << hello_;
  EXPECT_TRUE(hello_.ends_with(",\"secret\":\"" + kSecret + "\"}")) << hello_;
}

TEST_F(LiveAppHost, RefusalsAndNoCoreAreAlerts) {
  Core(R"({"type":"refuse","code":"untrusted"})" "\n");
  auto [result, seen] = Drive(1, sock_);
  EXPECT_EQ(result, "0\n");
  EXPECT_EQ(seen, "alert Notes isn't an app Fernwick installed|Install it again from the HTML file's menu.\n");
  core_.join();
  fs::remove(dir_ + "/seen");
  std::tie(result, seen) = Drive(1, dir_ + "/nothing-here");
  EXPECT_EQ(seen, "alert Notes can't open|Fernwick didn't start. Open Fernwick, then try again.\n");
}

}  // namespace
}  // namespace fernwick::testing
