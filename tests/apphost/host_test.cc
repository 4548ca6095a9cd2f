// The app host library itself (LiveAppHost), driven by apphost_driver under
// the offscreen platform: what it shows for a launcher too old, a launch and
// a refusal, and what it says on the launcher socket.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QImage>
#include <QString>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "tests/apphost/portals.h"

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
  // answered with the next of then, if any (and with push, the first of
  // then comes at once).
  void Core(std::string reply, std::vector<std::string> then = {}, bool push = true) {
    core_ = std::thread([this, reply, then, push] {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      char ch;
      while (::read(c, &ch, 1) == 1 && ch != '\n') hello_ += ch;
      (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      size_t next = 0;
      std::string line;
      if (push && !then.empty()) (void)!::send(c, then[next].data(), then[next].size(), MSG_NOSIGNAL), next++;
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
  std::pair<std::string, std::string> Drive(int loader, const std::string& socket, bool keep = false,
                                            std::vector<std::string> env = {}) {
    base::ProcessOptions opts;
    opts.argv = {APPHOST_DRIVER, APPHOST_LIB, std::to_string(loader), dir_ + "/seen"};
    if (keep) opts.argv.push_back("keep");
    opts.env_entries = {"QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software", "HOME=" + dir_,
                        "XDG_RUNTIME_DIR=" + dir_, "FERNWICK_APP_ID=0123456789abcdef", "FERNWICK_APP_NAME=Notes",
                        "FERNWICK_APP_SOCKET=" + socket, fmt::format("FERNWICK_APP_OWNER={}", ::getuid()),
                        "PATH=" + dir_ + "/bin:" + std::string(std::getenv("PATH"))};
    // env replaces the entries it names.
    for (const std::string& e : env) {
      const std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(*opts.env_entries, [&](const std::string& old) { return old.starts_with(name); });
    }
    opts.env_entries->insert(opts.env_entries->end(), env.begin(), env.end());
    auto ran = base::Run(opts, kSecret + "\n", std::chrono::seconds(120));
    EXPECT_TRUE(ran);
    if (!ran) return {};
    EXPECT_TRUE(ran->status.ok()) << ran->err;
    return {ran->out, base::ReadFile(dir_ + "/seen").value_or("")};
  }
  // A program of the test's own in dir_/bin.
  std::string Script(const std::string& name, const std::string& body) {
    fs::create_directories(dir_ + "/bin");
    const std::string path = dir_ + "/bin/" + name;
    EXPECT_TRUE(base::WriteFileAtomic(path, "#!/bin/sh\n" + body + "\n"));
    fs::permissions(path, fs::perms::owner_all);
    return path;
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

// A flush is answered saved, and a quit ends the app.
TEST_F(LiveAppHost, TheWindowAnswersAFlushAndQuitsWhenAsked) {
  Core(R"({"type":"launch","url":"http://notes.localhost:1/n.html","title":"Notes"})" "\n",
       {R"({"type":"push","name":"flush"})" "\n", R"({"type":"push","name":"quit"})" "\n"});
  // The window stays open until the quit (it may end before the driver
  // has seen it).
  EXPECT_EQ(Drive(1, sock_, true).first, "0\n");
  core_.join();
  EXPECT_EQ(later_, (std::vector<std::string>{R"({"type":"flushed","ok":true})"}));
}

// A launch whose worker is no absolute path: the first "worker" frame starts
// nothing and the core hears that the worker is gone with the one request
// it was to take.
TEST_F(LiveAppHost, AWorkerThatCannotStartIsReportedGone) {
  const std::string started = dir_ + "/started";
  Script("fernwick-host", "touch '" + started + "'");
  Core(R"({"type":"launch","url":"http://notes.localhost:1/n.html","title":"Notes","worker":"fernwick-host"})" "\n",
       {R"({"type":"worker","data":{"id":"x1","op":"exec","exec":{"argv":["/bin/true"]}}})" "\n",
        R"({"type":"push","name":"quit"})" "\n"});
  EXPECT_EQ(Drive(1, sock_, true).first, "0\n");
  core_.join();
  EXPECT_NE(std::find(later_.begin(), later_.end(), R"({"data":{"ids":["x1"]},"name":"gone","type":"worker"})"),
                      later_.end())
      << ::testing::PrintToString(later_);
  EXPECT_FALSE(fs::exists(started));
}

TEST_F(LiveAppHost, RefusalsAndNoCoreAreAlerts) {
  Core(R"({"type":"refuse","code":"untrusted"})" "\n");
  auto [result, seen] = Drive(1, sock_);
  EXPECT_EQ(result, "0\n");
  EXPECT_EQ(seen, "alert Notes isn't an app Fernwick installed|Install it again from the HTML file's menu.\n");
  core_.join();
  fs::remove(dir_ + "/seen");
  Core(R"({"type":"refuse","code":"appsOff"})" "\n");
  std::tie(result, seen) = Drive(1, sock_);
  EXPECT_EQ(seen, "alert Notes cannot open: HTML file apps are off|Turn on Allow HTML file apps in Fernwick Settings, "
                  "Apps to open this app.\n");
  core_.join();
  fs::remove(dir_ + "/seen");
  // Another account's app is refused before the socket is opened.
  std::tie(result, seen) = Drive(1, sock_, false, {fmt::format("FERNWICK_APP_OWNER={}", ::getuid() + 1)});
  EXPECT_TRUE(seen.starts_with("alert Notes belongs to another account on this computer|")) << seen;
  EXPECT_FALSE(Connected());
  ::fcntl(fd_, F_SETFL, 0);
  fs::remove(dir_ + "/seen");
  // A launch without an address is no launch.
  Core(R"({"type":"launch","title":"Notes"})" "\n");
  std::tie(result, seen) = Drive(1, sock_);
  EXPECT_EQ(seen, "alert Notes can't open|Fernwick couldn't open the HTML file. Try again, or open it from Fernwick.\n");
}

// Where nothing listens, the starting screen shows and the desktop app is
// started with --no-welcome alone; without a core 80 tries later the app
// says Fernwick didn't start.
TEST_F(LiveAppHost, WithoutACoreTheDesktopAppIsStarted) {
  const std::string host = Script("fernwick-app", "printf '%s\\n' \"$#\" \"$@\" > \"$0.argv\"");
  const auto from = std::chrono::steady_clock::now();
  auto [result, seen] = Drive(1, dir_ + "/nothing-here", false, {"FERNWICK_APP_HOST=" + host});
  const auto took = std::chrono::steady_clock::now() - from;
  EXPECT_EQ(result, "0\n");
  EXPECT_EQ(seen, "starting Notes\nalert Notes can't open|Fernwick didn't start. Open Fernwick, then try again.\n");
  EXPECT_EQ(base::ReadFile(host + ".argv").value_or(""), "1\n--no-welcome\n");
  EXPECT_GE(took, std::chrono::seconds(20));
}

// A core that comes up after the desktop app was started did not start this
// window: the window hands the app over to it through the core program
// (FERNWICK_APP_CORE --app <id>) and ends with 0 once that did.
TEST_F(LiveAppHost, ACoreThatComesUpLaterGetsTheApp) {
  const std::string later = dir_ + "/later-sock";
  const std::string host = Script("fernwick-app", "ln -s " + sock_ + " " + later);
  for (int code : {0, 1}) {
    const std::string core = Script("fernwick", "printf '%s\\n' \"$@\" > \"$0.argv\"; exit " + std::to_string(code));
    fs::remove(later);
    fs::remove(dir_ + "/seen");
    auto [result, seen] =
        Drive(1, later, false, {"FERNWICK_APP_HOST=" + host, "FERNWICK_APP_CORE=" + core});
    EXPECT_EQ(result, "0\n");
    EXPECT_EQ(base::ReadFile(core + ".argv").value_or(""), "--app\n0123456789abcdef\n");
    EXPECT_EQ(seen, code == 0 ? "starting Notes\n"
                              : "starting Notes\nalert Notes can't open|Fernwick didn't start. Open Fernwick, then try again.\n");
  }
}

// A moved file: the missing-file alert; Locate File… asks the chooser and
// the core on the same connection, a file the core takes as no HTML file
// says so and asks again, the file the core takes opens the window.
TEST_F(LiveAppHost, AMovedFileIsLocatedOnTheSameConnection) {
  Script("zenity", "n=$(cat \"$0.n\" 2>/dev/null || echo 0); echo $((n+1)) > \"$0.n\"; "
                   "printf '%s\\n' \"$@\" >> \"$0.argv\"; "
                   "if [ $n = 0 ]; then echo /moved/notes.txt; else echo /moved/notes.html; fi");
  Core(R"({"type":"refuse","code":"missing","path":"/old/notes.html"})" "\n",
       {R"({"type":"refuse","code":"notHTML"})" "\n",
        R"({"type":"launch","url":"http://notes.localhost:1/moved/notes.html","title":"Notes"})" "\n"},
       false);
  // Locate, the notHTML alert's OK, Locate again.
  auto [result, seen] = Drive(1, sock_, false, {"DRIVER_ANSWERS=0,0,0"});
  EXPECT_EQ(result, "0\n");
  const std::string missing =
      "alert Notes can't find its HTML file|It was at /old/notes.html. Choose Locate File… if it moved, or uninstall "
      "the app if the file is gone for good.\n";
  EXPECT_EQ(seen, missing + "alert Fernwick can't open that file. Choose an HTML file.|\n" + missing + "window Notes\n");
  core_.join();
  EXPECT_EQ(later_, (std::vector<std::string>{R"({"type":"locate","path":"/moved/notes.txt"})",
                                              R"({"type":"locate","path":"/moved/notes.html"})"}));
  // The chooser starts beside the old file only where that folder exists.
  EXPECT_EQ(base::ReadFile(dir_ + "/bin/zenity.argv").value_or("").find("--filename"), std::string::npos);
}

// With a session bus that has the file chooser portal, Locate File… asks
// the portal (zenity is not asked), beside the old file's folder where it
// exists, for HTML files; its answer opens the window.
TEST_F(LiveAppHost, AMovedFileIsLocatedThroughThePortal) {
  Script("zenity", "printf '%s\\n' \"$@\" >> \"$0.argv\"; exit 1");
  fs::create_directories(dir_ + "/old");
  Portals portals(dir_ + "/portal", {"/moved/notes.html"});
  if (!portals.ready) GTEST_SKIP() << "no session bus: " << portals.skip;
  Core(R"({"type":"refuse","code":"missing","path":")" + dir_ + R"(/old/notes.html"})" "\n",
       {R"({"type":"launch","url":"http://notes.localhost:1/moved/notes.html","title":"Notes"})" "\n"}, false);
  auto [result, seen] = Drive(1, sock_, false, {"DRIVER_ANSWERS=0", "DBUS_SESSION_BUS_ADDRESS=" + portals.address});
  EXPECT_EQ(result, "0\n");
  EXPECT_TRUE(seen.ends_with("window Notes\n")) << seen;
  core_.join();
  EXPECT_EQ(later_, (std::vector<std::string>{R"({"type":"locate","path":"/moved/notes.html"})"}));
  EXPECT_EQ(base::ReadFile(dir_ + "/portal/requests.txt").value_or(""),
            "OpenFile parent= title=Locate File… directory=false name= "
            "filters=*.html,*.htm,*.fernwick,*.HTML,*.HTM,*.FERNWICK folder=" + dir_ + "/old\n");
  EXPECT_FALSE(fs::exists(dir_ + "/bin/zenity.argv"));
}

// Uninstall App asks first; the core's "done" ends the app.
TEST_F(LiveAppHost, AMissingAppIsUninstalledFromItsAlert) {
  Core(R"({"type":"refuse","code":"missing","path":"/old/notes.html"})" "\n", {R"({"type":"done"})" "\n"}, false);
  auto [result, seen] = Drive(1, sock_, false, {"DRIVER_ANSWERS=1,0"});
  EXPECT_EQ(result, "0\n");
  EXPECT_TRUE(seen.ends_with(
      "alert Uninstall Notes?|This removes the app and its permissions, and deletes data it stored in its own window "
      "outside the HTML file. The HTML file and its versions stay where they are.\n"))
      << seen;
  core_.join();
  EXPECT_EQ(later_, (std::vector<std::string>{R"({"type":"uninstall"})"}));
}

// The starting screen, the alert that Fernwick didn't start, the
// missing-file alert and the set-up alert, light and dark, drawn into apphost-pictures in the
// build folder for a look: the dark ones on dark colours.
TEST_F(LiveAppHost, PicturesLightAndDark) {
  const char* build = std::getenv("FW_BINARY_DIR");
  const std::string out = std::string(build != nullptr ? build : dir_) + "/apphost-pictures";
  fs::create_directories(out);
  const std::string later = dir_ + "/later-sock";
  const std::string host = Script("fernwick-app", "sleep 1; ln -s " + sock_ + " " + later);
  const std::string core = Script("fernwick", "exit 1");
  for (bool dark : {false, true}) {
    const std::string look = dark ? "dark" : "light";
    std::vector<std::string> env{"FERNWICK_APP_HOST=" + host, "FERNWICK_APP_CORE=" + core,
                                 "DRIVER_PICTURES=" + out + "/starting-" + look};
    if (dark) env.push_back("DRIVER_DARK=1");
    fs::remove(later);
    Drive(1, later, false, env);
    // The connections the hand-over made are not the next window's.
    while (Connected()) {
    }
    ::fcntl(fd_, F_SETFL, 0);
    Core(R"({"type":"refuse","code":"missing","path":"/old/notes.html"})" "\n");
    env[2] = "DRIVER_PICTURES=" + out + "/missing-" + look;
    Drive(1, sock_, false, env);
    core_.join();
    // A launcher too old for this library: the set-up alert, no socket.
    env[2] = "DRIVER_PICTURES=" + out + "/setup-" + look;
    Drive(0, sock_, false, env);
    for (const std::string& png : {"/starting-" + look + "-1.png", "/starting-" + look + "-2.png", "/missing-" + look + "-1.png",
                                   "/setup-" + look + "-1.png"}) {
      QImage image(QString::fromStdString(out + png));
      ASSERT_FALSE(image.isNull()) << png;
      EXPECT_EQ(image.pixelColor(2, image.height() - 3).lightness() < 128, dark) << png;
    }
  }
}

}  // namespace
}  // namespace fernwick::testing
