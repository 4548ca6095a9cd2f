// The app.install effect's checks of its path, in their order, and the
// refusal codes of app operations that fail.
#include "core/program/effects/app_effects.h"
#include "core/program/front/test_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/apps/host/host.h"
#include "core/apps/store/open.h"
#include "core/program/app_state/test_config.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"

namespace fernwick::host {
namespace {

namespace fs = std::filesystem;

class AppInstallEffect : public TestApp {
 protected:
  void SetUp() override {
    TestApp::SetUp();
    auto stores = pageapps::Open(rt_.config_dir);
    ASSERT_TRUE(stores) << stores.error().message();
    a_.apps = std::make_shared<appshost::Host>(std::move(*stores));
  }
  std::string File(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "<p>x</p>";
    return path;
  }
  std::optional<shellapi::Refusal> Install(const std::string& path) {
    appcore::Effect e;
    e.type = "app.install";
    e.path = path;
    return InstallApp(EffectCall{a_, base::Background(), e});
  }
};

TEST_F(AppInstallEffect, PathChecksInOrder) {
  const std::string home = rt_.home;
  rt_.guard = [home](const std::string& p) { return p == home + "/kept"; };
  struct Case {
    std::string name, path, code;
  } cases[] = {
      {"in the Trash", File(home + "/.local/share/Trash/files/todo.html"), "app-not-html"},
      {"not HTML", File(home + "/notes/todo.txt"), "app-not-html"},
      {"relative", "notes/todo.html", "app-not-html"},
      {"missing", home + "/notes/gone.html", "file-missing"},
      {"outside home", File(root_ + "/elsewhere/todo.html"), "file-outside-home"},
      {"in a folder the core keeps its files in", File(home + "/kept/todo.html"), "protected-folder"},
  };
  for (const auto& c : cases) {
    auto refused = Install(c.path);
    ASSERT_TRUE(refused) << c.name;
    EXPECT_EQ(refused->code, c.code) << c.name;
    EXPECT_EQ(refused->field, "path") << c.name;
  }
  rt_.cfg->SetPageAppsEnabled(false);
  auto off = Install(File(home + "/notes/todo.html"));
  ASSERT_TRUE(off);
  EXPECT_EQ(off->code, "apps-off");
}

}  // namespace
}  // namespace fernwick::host
