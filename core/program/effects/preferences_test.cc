// Preferences on a core of its own (no desktop app): the login item written
// and removed with the setting, and put back with it when the settings
// cannot be saved; values of the wrong form; and the log folders shown.
#include "core/program/effects/preferences.h"
#include "core/program/front/test_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/effects/core_effects.h"
#include "core/program/app_state/test_config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/login_item.h"
#include "core/system/platform/single_instance.h"
#include "core/system/detached/detached.h"
#include "core/history/versions/store.h"
#include "lib/base/strings.h"
#include "lib/http/server.h"

namespace fernwick::host {
namespace {

namespace fs = std::filesystem;
using PreferencesR = std::optional<shellapi::Refusal>;

class OwnCore : public TestApp {
 protected:
  void SetUp() override {
    TestApp::SetUp();
    setenv("XDG_CONFIG_HOME", (root_ + "/xdg").c_str(), 1);
    rt_.reveal = [this](const std::string& p) {
      revealed_.push_back(p);
      return base::Ok();
    };
    a_.no_tray = true;
    // An installed program: a test binary lives in a build folder, which no
    // login item names.
    rt_.executable = [] { return base::Result<std::string>(kInstalled); };
  }
  static constexpr const char* kInstalled = "/opt/fernwick/bin/fernwick";
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    TestApp::TearDown();
  }

  PreferencesR Set(const std::string& key, const std::string& value) {
    appcore::Effect e{.type = "prefs.set", .key = key, .value = value};
    return SetPreference(EffectCall{a_, base::Background(), e});
  }
  std::string Entry() const { return root_ + "/xdg/autostart/fernwick.desktop"; }
  // Saves fail from now on: the settings file's name is a folder.
  void BreakSaves() {
    fs::remove(rt_.cfg->FilePath());
    fs::create_directories(rt_.cfg->FilePath() + "/held");
  }

  std::vector<std::string> revealed_;
};

TEST_F(OwnCore, OpenAtLoginWritesAndRemovesTheLoginItemWithTheSetting) {
  EXPECT_FALSE(Set("openAtLogin", "true"));
  std::ifstream in(Entry());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, platform::LoginItemText(kInstalled));
  EXPECT_TRUE(base::Contains(text, std::string("Exec=\"") + kInstalled + "\""));
  EXPECT_TRUE(rt_.cfg->StartOnLoginEnabled());
  EXPECT_FALSE(Set("openAtLogin", "false"));
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_FALSE(rt_.cfg->StartOnLoginEnabled());
}

TEST_F(OwnCore, AProgramInABuildFolderIsNeverNamedByTheLoginItem) {
  // The test binary itself lives in one.
  auto exe = update::InstallPath();
  ASSERT_TRUE(exe);
  ASSERT_NE(platform::BuildFolderOf(*exe), "");
  rt_.executable = {};
  const bool on_before = rt_.cfg->StartOnLoginEnabled();
  PreferencesR refused = Set("openAtLogin", "true");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "failed");
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_EQ(rt_.cfg->StartOnLoginEnabled(), on_before);
}

TEST_F(OwnCore, ASettingThatCannotBeSavedIsPutBackWithItsLoginItem) {
  const bool on_before = rt_.cfg->StartOnLoginEnabled();
  BreakSaves();
  PreferencesR refused = Set("openAtLogin", "true");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "failed");
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_EQ(rt_.cfg->StartOnLoginEnabled(), on_before);

  refused = Set("appearance", "\"dark\"");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "failed");
  EXPECT_EQ(rt_.cfg->Appearance(), "system");

  refused = Set("offlinePolicy", "{\"mode\":\"full\",\"space\":\"2gb\",\"limitMB\":50}");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "failed");
  EXPECT_EQ(rt_.cfg->OfflineSettings(), config::OfflineSettings{});
}

TEST_F(OwnCore, AnEntryThatWasThereStaysWhenTheSaveFails) {
  ASSERT_FALSE(Set("openAtLogin", "true"));
  std::ifstream in(Entry());
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BreakSaves();
  PreferencesR refused = Set("openAtLogin", "false");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "failed");
  std::ifstream again(Entry());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
  EXPECT_TRUE(rt_.cfg->StartOnLoginEnabled());
}

TEST_F(OwnCore, ValuesOfTheWrongFormAndUnknownKeysChangeNothing) {
  struct Case {
    std::string key, value, code, field;
  } cases[] = {
      {"programsRetiredNotice", "\"true\"", "bad-arguments", "value"},
      {"appearance", "1", "bad-arguments", "value"},
      {"offlinePolicy", "{\"mode\":\"full\",\"limitMB\":49}", "bad-arguments", "value"},
      {"offlinePolicy", "{\"mode\":\"full\",\"limitMB\":16777217}", "bad-arguments", "value"},
      {"offlinePolicy", "{\"mode\":\"half\"}", "bad-arguments", "value"},
      {"aiEditTool", "7", "bad-arguments", "value"},
      {"aiEditTool", "\"nope\"", "no-such-tool", "value"},
      {"colour", "1", "not-yet", ""},
      {"OpenAtLogin", "true", "not-yet", ""},
  };
  const int64_t writes = rt_.cfg->Writes();
  for (const Case& c : cases) {
    PreferencesR refused = Set(c.key, c.value);
    ASSERT_TRUE(refused) << c.key << " " << c.value;
    EXPECT_EQ(refused->code, c.code) << c.key << " " << c.value;
    EXPECT_EQ(refused->field, c.field) << c.key << " " << c.value;
  }
  EXPECT_EQ(rt_.cfg->Writes(), writes);
  // The edges of the limit are accepted; other keys in the policy are
  // ignored.
  EXPECT_FALSE(Set("offlinePolicy", "{\"mode\":\"full\",\"space\":\"10gb\",\"limitMB\":16777216,\"x\":[1]}"));
  EXPECT_EQ(rt_.cfg->OfflineSettings().LimitMB, 16777216);
  EXPECT_FALSE(Set("offlinePolicy", "{\"mode\":\"default\",\"space\":\"500mb\",\"limitMB\":0}"));
  EXPECT_EQ(rt_.cfg->OfflineSettings().LimitMB, 0);
}

TEST_F(OwnCore, TheLogsShownAreTheLogFileOrItsFolder) {
  appcore::Effect e{.type = "app.revealLog"};
  // No line was written into the configuration folder's log yet.
  EXPECT_FALSE(RevealAppLog(EffectCall{a_, base::Background(), e}));
  std::ofstream(rt_.config_dir + "/fernwick.log") << "a line\n";
  EXPECT_FALSE(RevealAppLog(EffectCall{a_, base::Background(), e}));
  const std::string sync = rt_.config_dir + "/service/logs/sync";
  EXPECT_FALSE(RevealSyncLog(EffectCall{a_, base::Background(), appcore::Effect{.type = "sync.revealLog"}}));
  EXPECT_EQ(revealed_, (std::vector<std::string>{rt_.config_dir, rt_.config_dir + "/fernwick.log", sync}));
  struct stat st;
  ASSERT_EQ(::stat(sync.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  rt_.reveal = [](const std::string&) { return base::Status(base::Fail("no file manager")); };
  PreferencesR refused = RevealAppLog(EffectCall{a_, base::Background(), e});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "failed");
}

TEST_F(OwnCore, TheSettingsPaneIsTheDesktopAppsOnly) {
  PreferencesR refused = OpenAppSettings(EffectCall{a_, base::Background(), appcore::Effect{.type = "app.openSettings"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "not-on-this-system");
}

TEST_F(OwnCore, SeenWaitingItemsAndThePreparedUpdateReachTheFacts) {
  appcore::Effect seen{.type = "waiting.markSeen", .ids = {"w1", "w2", "w1"}};
  EXPECT_FALSE(MarkWaitingSeen(EffectCall{a_, base::Background(), seen}));
  EXPECT_EQ(rt_.core->Facts().seen, (std::vector<std::string>{"w1", "w2"}));
  EXPECT_FALSE(NoteUpdatePrepared(EffectCall{a_, base::Background(), appcore::Effect{.type = "update.prepared", .version = "2.4.0"}}));
  std::lock_guard lk(a_.prepared_mu);
  EXPECT_EQ(a_.update_prepared, "2.4.0");
}

}  // namespace
}  // namespace fernwick::host
