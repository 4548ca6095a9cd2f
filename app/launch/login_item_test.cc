#include "app/launch/login_item.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/launch/app_defaults.h"
#include "app/launch/login_item_reconciler.h"
#include "lib/base/clock.h"

namespace fernwick::app::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The real autostart entry, with every call counted.
class CountingItem : public LoginItemService {
 public:
  CountingItem(std::string folder, std::string program) : item(std::move(folder), std::move(program)) {}
  LoginItemStatus status() override { return item.status(); }
  base::Status registerItem() override {
    ++registers;
    return item.registerItem();
  }
  base::Status unregisterItem() override {
    ++unregisters;
    return item.unregisterItem();
  }
  XdgAutostartItem item;
  int registers = 0, unregisters = 0;
};

// A temporary XDG_CONFIG_HOME, set before anything reads it.
struct TempConfigHome {
  TempConfigHome() {
    char tmpl[] = "/tmp/fernwick-login-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  std::string root;
};

class LoginItem : public ::testing::Test {
 protected:
  LoginItem() {
    autostart = AutostartFolder();
    legacy = autostart + "/fernwick.desktop";
  }
  ~LoginItem() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root);
  }
  void PrepareLegacy() {
    fs::create_directories(autostart);
    std::ofstream(legacy) << "[Desktop Entry]\nExec=fernwick\n";
  }
  std::unique_ptr<LoginItemReconciler> Make() {
    auto r = std::make_unique<LoginItemReconciler>(loop, service, legacy, defaults, 60);
    r->log = [this](std::string_view l) { logged.emplace_back(l); };
    return r;
  }
  void Pass(loop::Duration d) { loop.Advance(clock, d); }

  TempConfigHome home;
  const std::string root = home.root;
  std::string autostart, legacy;
  base::FakeClock clock;
  loop::Loop loop{clock};
  CountingItem service{AutostartFolder(), "/opt/Fern wick/fernwick-app"};
  AppDefaults defaults{AppDefaults::DefaultPath("com.fernwick.Fernwick")};
  std::vector<std::string> logged;
};

TEST_F(LoginItem, TheEntryStartsTheAppAsLoginItem) {
  EXPECT_EQ(autostart, root + "/autostart");
  EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
  ASSERT_TRUE(service.registerItem());
  const std::string entry = autostart + "/com.fernwick.Fernwick.desktop";
  EXPECT_EQ(service.item.path(), entry);
  EXPECT_NE(Read(entry).find("\nExec=\"/opt/Fern wick/fernwick-app\" --login-item\n"), std::string::npos)
      << Read(entry);
  EXPECT_EQ(service.status(), LoginItemStatus::enabled);
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
  ASSERT_TRUE(service.unregisterItem());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(service.unregisterItem());  // nothing to remove is no failure
  EXPECT_NE(AutostartEntryText("/a/$b\"c%").find(R"(Exec="/a/\\$b\\"c%%" --login-item)"), std::string::npos);
}

TEST_F(LoginItem, TheFirstChoiceWaitsThenMovesTheItem) {
  PrepareLegacy();
  auto r = Make();
  r->update(true);
  Pass(30s);
  r->update(true);
  r->update(true);
  Pass(29s);
  EXPECT_EQ(service.registers, 0);
  EXPECT_FALSE(r->applied());
  Pass(1s);
  EXPECT_EQ(service.registers, 1);
  EXPECT_EQ(r->applied(), true);
  EXPECT_EQ(service.status(), LoginItemStatus::enabled);
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_TRUE(AppDefaults(defaults.path()).boolean("loginItemMovedV2"));
  r->update(true);
  EXPECT_EQ(service.registers, 1);
  // false unregisters at once; true again registers whatever the key says.
  PrepareLegacy();
  r->update(false);
  EXPECT_EQ(service.unregisters, 1);
  EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(r->applied(), false);
  r->update(true);
  EXPECT_EQ(service.registers, 2);
  EXPECT_EQ(service.status(), LoginItemStatus::enabled);
  EXPECT_TRUE(logged.empty());
}

TEST_F(LoginItem, TrueThenFalseWithinTheDelayUnregisters) {
  PrepareLegacy();
  ASSERT_TRUE(service.item.registerItem());
  auto r = Make();
  r->update(true);
  r->update(false);
  Pass(60s);
  EXPECT_EQ(service.registers, 0);
  EXPECT_EQ(service.unregisters, 1);
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(r->applied(), false);
}

TEST_F(LoginItem, AnEnabledItemIsOnlyMoved) {
  PrepareLegacy();
  ASSERT_TRUE(service.item.registerItem());
  auto r = Make();
  r->update(true);
  Pass(60s);
  EXPECT_EQ(service.registers, 0);
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_TRUE(defaults.boolean("loginItemMovedV2"));
}

TEST_F(LoginItem, AfterTheMoveAMissingItemStaysMissingUntilTheChoiceChanges) {
  ASSERT_TRUE(defaults.setBoolean("loginItemMovedV2", true));
  PrepareLegacy();
  auto r = Make();
  r->update(true);
  Pass(60s);
  r->update(true);
  Pass(120s);
  r->update(true);
  EXPECT_EQ(service.registers, 0);
  EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
  EXPECT_TRUE(fs::exists(legacy));
  r->update(false);
  r->update(true);
  EXPECT_EQ(service.registers, 1);
  EXPECT_EQ(service.status(), LoginItemStatus::enabled);
}

TEST_F(LoginItem, AFailedChangeIsTriedAgainAMinuteLater) {
  fs::create_directories(root);
  std::ofstream(autostart) << "not a folder";  // the entry cannot be written
  auto r = Make();
  r->update(true);
  Pass(60s);
  EXPECT_EQ(service.registers, 1);
  EXPECT_FALSE(r->applied());
  EXPECT_FALSE(defaults.boolean("loginItemMovedV2"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("launch: the login item was not added"), std::string::npos) << logged[0];
  fs::remove(autostart);
  Pass(59s);
  r->update(true);  // too soon
  EXPECT_EQ(service.registers, 1);
  Pass(1s);
  r->update(true);
  EXPECT_EQ(service.registers, 2);
  EXPECT_EQ(r->applied(), true);
  EXPECT_EQ(service.status(), LoginItemStatus::enabled);
  EXPECT_TRUE(defaults.boolean("loginItemMovedV2"));
}

TEST(AppDefaults, KeepsSwitchesInItsOwnFile) {
  char tmpl[] = "/tmp/fernwick-defaults-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  const std::string path = dir + "/app/defaults.json";
  {
    AppDefaults d(path);
    EXPECT_FALSE(d.boolean("welcomeDone"));
    ASSERT_TRUE(d.setBoolean("welcomeDone", true));
    ASSERT_TRUE(d.setBoolean("other", false));
  }
  EXPECT_EQ(Read(path), R"({"other":false,"welcomeDone":true})");
  EXPECT_TRUE(AppDefaults(path).boolean("welcomeDone"));
  std::ofstream(path) << "{broken";
  EXPECT_FALSE(AppDefaults(path).boolean("welcomeDone"));
  fs::remove_all(dir);
}

TEST(AppDefaults, KeepsNumbersBesideSwitches) {
  char tmpl[] = "/tmp/fernwick-defaults-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  const std::string path = dir + "/defaults.json";
  {
    AppDefaults d(path);
    EXPECT_EQ(d.number("safariFallbackPageZoom"), 0);
    ASSERT_TRUE(d.setBoolean("welcomeDone", true));
    ASSERT_TRUE(d.setNumber("safariFallbackPageZoom", 1.25));
  }
  EXPECT_EQ(Read(path), R"({"safariFallbackPageZoom":1.25,"welcomeDone":true})");
  AppDefaults again(path);
  EXPECT_EQ(again.number("safariFallbackPageZoom"), 1.25);
  EXPECT_TRUE(again.boolean("welcomeDone"));
  // A member of another kind is left out; a switch is no number.
  std::ofstream(path) << R"({"safariFallbackPageZoom":"big","welcomeDone":true,"n":2})";
  AppDefaults mixed(path);
  EXPECT_EQ(mixed.number("safariFallbackPageZoom"), 0);
  EXPECT_EQ(mixed.number("welcomeDone"), 0);
  EXPECT_EQ(mixed.number("n"), 2);
  EXPECT_FALSE(mixed.boolean("n"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fernwick::app::launch
