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
#include <utility>
#include <vector>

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
  // A core that answers the first hello with reply, then keeps the
  // connection until the window closes it; each line the window sends is
  // answered with the next of then, if any.
  void Core(std::string reply, std::vector<std::string> then = {}) {
    core_ = std::thread([this, reply, then] {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      char ch;
      while (::read(c, &ch, 1) == 1 && ch != '\n') hello_ += ch;
      (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      size_t next = 0;
      std::string line;
      if (!then.empty()) (void)!::send(c, then[next].data(), then[next].size(), MSG_NOSIGNAL), next++;
      while (::read(c, &ch, 1) == 1) {
        if (ch != '\n') {
          line += ch;
          continue;
        }
        later_.push_back(std::exchange(line, ""));
        if (next < then.size()) (void)!::send(c, then[next].data(), then[next].size(), MSG_NOSIGNAL), next++;
      }
      ::close(c);
    });
  }
  // PageAppMain's result and what the person saw.
  std::pair<std::string, std::string> Drive(int loader, const std::string& socket, bool keep = false) {
    base::ProcessOptions opts;
    opts.argv = {APPHOST_DRIVER, APPHOST_LIB, std::to_string(loader), dir_ + "/seen"};
    if (keep) opts.argv.push_back("keep");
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
  std::vector<std::string> later_;  // what the window sent after its hello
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

// The empty window has nothing unsaved: a flush is answered saved, and a
// quit ends the app.
TEST_F(LiveAppHost, TheWindowAnswersAFlushAndQuitsWhenAsked) {
  Core(R"({"type":"launch","title":"Notes"})" "\n",
       {R"({"type":"push","name":"flush"})" "\n", R"({"type":"push","name":"quit"})" "\n"});
  // The window stays open until the quit (it may end before the driver
  // has seen it).
  EXPECT_EQ(Drive(1, sock_, true).first, "0\n");
  core_.join();
  EXPECT_EQ(later_, (std::vector<std::string>{R"({"type":"flushed","ok":true})"}));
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
