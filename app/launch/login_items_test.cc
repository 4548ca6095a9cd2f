#include "app/launch/login_items.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/launch/app_defaults.h"
#include "app/launch/login_item_reconciler.h"
#include "lib/base/clock.h"
#include "lib/base/file_util.h"

namespace fernwick::app::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slurp(const std::string& path) { return base::ReadFileLimited(path, 1 << 20).value_or(""); }

class LoginItemsTest : public ::testing::Test {
 protected:
  LoginItemsTest() {
    root = *base::MakeTempDir("fernwick-login-items-");
    ::setenv("XDG_CONFIG_HOME", (root + "/real/.config").c_str(), 1);
  }
  ~LoginItemsTest() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root);
  }
  static void Place(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "[Desktop Entry]\nExec=fernwick\n";
  }
  // The reconciler over the choice, on a fake clock, fed on, then off 60 s
  // later.
  void OnThenOff(LoginItemChoice& choice) {
    AppDefaults defaults(root + "/defaults.json");
    LoginItemReconciler r(loop, *choice.service, choice.legacyEntry, defaults, 60);
    r.update(true);
    loop.Advance(clock, 60s);
    ASSERT_EQ(r.applied(), true);
    afterOn();
    r.update(false);
    ASSERT_EQ(r.applied(), false);
  }

  std::string root;
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::function<void()> afterOn = [] {};
};

TEST_F(LoginItemsTest, ACandidateRecordsAndLeavesThePersonsItemsAlone) {
  const std::string home = root + "/home";
  fs::create_directories(home);
  const std::string old = home + "/.config/autostart/fernwick.desktop";
  const std::string real = root + "/real/.config/autostart/fernwick.desktop";
  Place(old);
  Place(real);
  auto choice = LoginItems::make(false, "/opt/fernwick/fernwick-app", home);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->legacyEntry, old);
  afterOn = [&] { EXPECT_FALSE(fs::exists(old)); };
  OnThenOff(*choice);
  EXPECT_EQ(Slurp(home + "/login-item.log"), "register\nunregister\n");
  EXPECT_TRUE(fs::exists(real));
  EXPECT_FALSE(fs::exists(root + "/real/.config/autostart/com.fernwick.Fernwick.desktop"));

  // Without a home a candidate keeps no login item.
  EXPECT_FALSE(LoginItems::make(false, "/opt/fernwick/fernwick-app", std::nullopt));
}

TEST_F(LoginItemsTest, TheProductWritesItsAutostartEntryThenRemovesIt) {
  const std::string folder = root + "/real/.config/autostart";
  const std::string old = folder + "/fernwick.desktop";
  Place(old);
  auto choice = LoginItems::make(true, "/opt/fernwick/fernwick-app", std::nullopt);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->legacyEntry, old);
  const std::string entry = folder + "/com.fernwick.Fernwick.desktop";
  afterOn = [&] {
    EXPECT_NE(Slurp(entry).find("\nExec=\"/opt/fernwick/fernwick-app\" --login-item\n"), std::string::npos) << Slurp(entry);
    EXPECT_FALSE(fs::exists(old));
  };
  OnThenOff(*choice);
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
}  // namespace fernwick::app::launch
