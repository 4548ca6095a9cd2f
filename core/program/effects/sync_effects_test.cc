// The shared switch of a folder: set by the effect, turned on for the
// file-sharing service that keeps the folder in step, and left off (with a
// log line) where none does.
#include "core/program/effects/sync_effects.h"
#include "core/program/front/test_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/app_state/test_config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/folder_identity.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"

namespace fernwick::host {
namespace {

namespace fs = std::filesystem;

class SharedSwitch : public TestApp {
 protected:

  std::optional<config::SharedFolder> Shared(const std::string& path) {
    return rt_.cfg->SharedFolderFor(path, [](const std::string& p) { return platform::DirIdentity(p); });
  }

};

TEST_F(SharedSwitch, TurnedOnForTheServiceThatKeepsTheFolder) {
  const std::string kept = rt_.home + "/Dropbox/plans", loose = rt_.home + "/notes";
  fs::create_directories(kept);
  const int64_t writes = rt_.cfg->Writes();
  TurnOnShared(a_, kept);
  auto on = Shared(kept);
  ASSERT_TRUE(on);
  EXPECT_EQ(on->Service, "Dropbox");
  EXPECT_TRUE(on->On);
  EXPECT_EQ(rt_.cfg->Writes(), writes + 1);

  TurnOnShared(a_, loose);
  EXPECT_FALSE(Shared(loose));
  EXPECT_EQ(rt_.cfg->Writes(), writes + 1);

  // The effect sets it either way, for the service it names.
  appcore::Effect off;
  off.type = "folder.setShared";
  off.path = kept;
  off.name = "Dropbox";
  off.on = false;
  EXPECT_FALSE(SetFolderShared(EffectCall{a_, base::Background(), off}));
  ASSERT_TRUE(Shared(kept));
  EXPECT_FALSE(Shared(kept)->On);
}

}  // namespace
}  // namespace fernwick::host
