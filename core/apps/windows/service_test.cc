#include "core/apps/windows/service.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/apps/channel/socket_path.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"

namespace fernwick::pageapps {
namespace {

namespace fp = base::filepath;

constexpr char kID[] = "0123456789abcdef";

class WindowServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *base::MakeTempDir("windows-");
    home_ = fp::Join(dir_, "home");
    ASSERT_TRUE(base::MkdirAll(home_));
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    setenv("FERNWICK_APP_WINDOW", FAKEWINDOW, 1);
    setenv("FERNWICK_CONFIG_BASE", dir_.c_str(), 1);  // must not reach the child
    record_.id = kID;
    record_.name = "Todo";
    record_.document_path = fp::Join(home_, "todo.html");
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    unsetenv("FERNWICK_APP_WINDOW");
    unsetenv("FERNWICK_CONFIG_BASE");
    (void)base::RemoveAll(dir_);
  }
  std::unique_ptr<WindowService> Start() {
    auto s = WindowService::Start(fp::Join(dir_, "cfg"), [this](const std::string& id) -> std::optional<Record> {
      if (id == kID) return record_;
      return std::nullopt;
    }, [this](const std::string& line) {
      std::lock_guard l(mu_);
      logs_.push_back(line);
    });
    EXPECT_TRUE(s) << s.error().message();
    return s ? std::move(*s) : nullptr;
  }
  // A launch in place of launch resolution, so that the window registers.
  static void LaunchInPlaceOfResolution(WindowService& service) {
    service.server().resolve = [](const Record& r) {
      Launch l;
      l.type = "launch";
      l.title = r.name;
      return l;
    };
  }
  static bool WaitRunning(WindowService& service) {
    for (int i = 0; i < 600 && !service.server().Running(kID); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return service.server().Running(kID);
  }
  // The stand-in window's lines, once there are n.
  std::vector<json::Value> Lines(size_t n) {
    std::vector<json::Value> out;
    for (int i = 0; i < 600; i++) {
      out.clear();
      std::ifstream in(fp::Join(home_, "fakewindow.jsonl"));
      std::string line;
      while (std::getline(in, line)) {
        if (auto v = json::Read(line)) out.push_back(*v);
      }
      if (out.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return out;
  }
  std::string dir_, home_, old_home_;
  Record record_;
  std::mutex mu_;
  std::vector<std::string> logs_;
};

TEST_F(WindowServiceTest, AWindowChildMustShowItsSecret) {
  struct Case {
    std::string mode, answer;
  } cases[] = {
      // Trusted, then refused "failed": this service has no launch resolution.
      {"pipes", R"({"type":"refuse","code":"failed"})"},
      {"socket", R"({"type":"refuse","code":"failed"})"},
      {"socket-without-secret", R"({"type":"refuse","code":"untrusted"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    (void)base::Remove(fp::Join(home_, "fakewindow.jsonl"));
    std::ofstream(fp::Join(home_, "fakewindow-mode")) << c.mode;
    auto service = Start();
    ASSERT_TRUE(service);
    ASSERT_TRUE(service->Open(record_, "token-1"));
    // (Over pipes the refused child also notes that the channel closed.)
    auto lines = Lines(1);
    ASSERT_GE(lines.size(), 1u);
    const json::Value& got = lines[0];
    EXPECT_EQ(got["answer"].StringOr(""), c.answer);
    EXPECT_TRUE(got["secretShape"].BoolOr(false));
    ASSERT_EQ(got["argv"].array().size(), 2u);
    EXPECT_EQ(got["argv"][0].StringOr(""), "--app-window");
    EXPECT_EQ(got["argv"][1].StringOr(""), kID);
    std::vector<std::string> env;
    for (const auto& name : got["env"].array()) env.push_back(name.string());
    EXPECT_NE(std::find(env.begin(), env.end(), "XDG_ACTIVATION_TOKEN"), env.end());
    EXPECT_EQ(std::find(env.begin(), env.end(), "FERNWICK_CONFIG_BASE"), env.end());
    service.reset();  // ends the child
    std::lock_guard l(mu_);
    if (c.mode == "socket-without-secret") {
      ASSERT_FALSE(logs_.empty());
      EXPECT_EQ(logs_.back().rfind("Refused a launcher for Todo: ", 0), 0u) << logs_.back();
    }
    logs_.clear();
  }
}

TEST_F(WindowServiceTest, ARunningWindowIsFocusedNotStartedAgain) {
  std::ofstream(fp::Join(home_, "fakewindow-mode")) << "pipes";
  auto service = Start();
  ASSERT_TRUE(service);
  LaunchInPlaceOfResolution(*service);
  ASSERT_TRUE(service->Open(record_, ""));
  auto first = Lines(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["answer"].StringOr(""), R"({"type":"launch","title":"Todo"})");
  ASSERT_TRUE(WaitRunning(*service));
  ASSERT_TRUE(service->Open(record_, ""));
  auto lines = Lines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["frame"].StringOr(""), R"({"type":"push","name":"focus"})");
}

TEST_F(WindowServiceTest, EndingTheChildrenNamesThoseThatEndedCleanlyAndEveryExitIsTold) {
  std::ofstream(fp::Join(home_, "fakewindow-mode")) << "pipes";
  auto service = Start();
  ASSERT_TRUE(service);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, int>> exits;
  service->OnChildExit([&](const std::string& id, int code) {
    std::lock_guard l(mu);
    exits.emplace_back(id, code);
    cv.notify_all();
  });
  auto exited = [&](size_t n) {
    std::unique_lock l(mu);
    return cv.wait_for(l, std::chrono::seconds(20), [&] { return exits.size() >= n; });
  };
  LaunchInPlaceOfResolution(*service);
  ASSERT_TRUE(service->Open(record_, ""));
  ASSERT_TRUE(WaitRunning(*service));
  EXPECT_FALSE(service->WaitChild(kID, std::chrono::milliseconds(100)));
  // The stand-in window ends cleanly once its channel closes.
  EXPECT_EQ(service->EndChildren(std::chrono::seconds(3)), std::vector<std::string>{kID});
  ASSERT_TRUE(exited(1));
  EXPECT_EQ(exits[0], std::make_pair(std::string(kID), 0));
  EXPECT_TRUE(service->WaitChild(kID, std::chrono::milliseconds(0)));
  EXPECT_TRUE(service->EndChildren(std::chrono::seconds(3)).empty());

  // A window program that reads its secret and ends with status 3 is told
  // too.
  const std::string script = fp::Join(dir_, "no-window.sh");
  std::ofstream(script) << "#!/bin/sh\nread secret\nexit 3\n";
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  setenv("FERNWICK_APP_WINDOW", script.c_str(), 1);
  auto opened = service->Open(record_, "");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(exited(2));
  EXPECT_EQ(exits[1], std::make_pair(std::string(kID), 3));
}

TEST_F(WindowServiceTest, AnOpenWaitsForAClosingWindowChildThenStartsANewOne) {
  std::ofstream(fp::Join(home_, "fakewindow-mode")) << "pipes";
  auto service = Start();
  ASSERT_TRUE(service);
  // A window program that closes its channel at once and ends a second later.
  const std::string script = fp::Join(dir_, "closing.sh");
  std::ofstream(script) << "#!/bin/sh\nread secret\nexec 1>&-\nsleep 1\n";
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  setenv("FERNWICK_APP_WINDOW", script.c_str(), 1);
  ASSERT_TRUE(service->Open(record_, ""));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  setenv("FERNWICK_APP_WINDOW", FAKEWINDOW, 1);
  auto opened = service->Open(record_, "");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_FALSE(Lines(1).empty()) << "no new window started";
}

}  // namespace
}  // namespace fernwick::pageapps
