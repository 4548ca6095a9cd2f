// The desktop app's update commands against a real core: update-prepare is
// the app's alone (its core's parent, a release version, a core that runs
// from an app bundle), only one preparation runs at a time, and
// update-status tells how the last update ended.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

std::string Prepare(const HostFolders& f, const std::string& version, const std::string& pid) {
  return RunFernwick(f, {"update-prepare", version, pid, "restart"}).out;
}

TEST(UpdateCommands, PrepareIsTheDesktopAppsAlone) {
  HostFolders f;
  f.WriteConfig("{\"startOnLogin\": false}");
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  const std::string me = std::to_string(::getpid());
  ASSERT_TRUE(Eventually([&] { return RunFernwick(f, {"update-status"}).out == "ok\n"; }));
  EXPECT_EQ(Prepare(f, "2.4.0", std::to_string(::getpid() + 100000)), "failed bad-pid\n");
  EXPECT_EQ(Prepare(f, "2.4", me), "failed bad-version\n");
  EXPECT_EQ(Prepare(f, "2.4.0", me), "failed not-in-bundle\n");
  EXPECT_EQ(RunFernwick(f, {"update-status"}).out, "ok\n");
  EXPECT_EQ(RunFernwick(f, {"update-abort", "-"}).out, "aborted\n");
  EXPECT_NE(f.ReadLog().find("update-prepare 2.4.0 " + me + " restart: failed not-in-bundle"), std::string::npos)
      << f.ReadLog();
}

// A core laid out as in an app bundle gets past the checks; no framework
// installs bundles here, so the first preparation goes on without recovery
// and keeps writes closed, and a second one at the same time is busy.
TEST(UpdateCommands, TwoPreparationsAtOnceOneIsBusy) {
  HostFolders f;
  f.WriteConfig("{\"startOnLogin\": false}");
  std::string macos = f.root + "/Fernwick.app/Contents/MacOS";
  fs::create_directories(macos);
  fs::copy_file(FERNWICK_BIN, macos + "/fernwick-host");
  f.program = macos + "/fernwick-host";
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  const std::string me = std::to_string(::getpid());
  ASSERT_TRUE(Eventually([&] { return RunFernwick(f, {"update-status"}).out == "ok\n"; }));
  auto first = std::async(std::launch::async, [&] { return Prepare(f, "2.4.0", me); });
  auto second = std::async(std::launch::async, [&] { return Prepare(f, "2.4.0", me); });
  std::vector<std::string> answers = {first.get(), second.get()};
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"failed busy\n", "prepared -\n"}));
  EXPECT_NE(f.ReadLog().find("Installing v2.4.0 without recovery: app bundles are not part of this build"),
            std::string::npos)
      << f.ReadLog();
  EXPECT_TRUE(fs::exists(f.config_dir + "/update-handoff.json"));
  // The app called it off: the hand-off goes, and a preparation may start
  // again.
  EXPECT_EQ(RunFernwick(f, {"update-abort", "-"}).out, "aborted\n");
  EXPECT_FALSE(fs::exists(f.config_dir + "/update-handoff.json"));
  EXPECT_EQ(Prepare(f, "2.4.0", me), "prepared -\n");
}

TEST(UpdateCommands, WithoutTheDesktopAppPrepareIsRefused) {
  HostFolders f;
  f.WriteConfig("{\"startOnLogin\": false, \"updates\": \"off\"}");
  auto core = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(core->WaitForLine("Running without tray", std::chrono::seconds(40))) << f.ReadLog();
  EXPECT_EQ(RunFernwick(f, {"update-prepare", "2.4.0", "12345", "restart"}).out, "failed not-shell\n");
  EXPECT_EQ(RunFernwick(f, {"update-abort", "-"}).out, "failed not-shell\n");
  EXPECT_EQ(RunFernwick(f, {"update-status"}).out, "off config sets \"updates\": \"off\"\n");
  EXPECT_EQ(RunFernwick(f, {"update-now", "--version", "2.4.0"}).out,
            "refused self-update is off: Fernwick is running without its tray\n");
  EXPECT_NE(f.ReadLog().find("Self-update is off: Fernwick is running without its tray"), std::string::npos)
      << f.ReadLog();
  EXPECT_EQ(core->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
