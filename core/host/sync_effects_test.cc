// The shared switch of a folder: set by the effect, turned on for the
// file-sharing service that keeps the folder in step, and left off (with a
// log line) where none does.
#include "core/host/sync_effects.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/config/config.h"
#include "core/corestate/core_state.h"
#include "core/hoststate/test_config.h"
#include "core/logging/logger.h"
#include "core/platform/folder_identity.h"
#include "core/platform/single_instance.h"
#include "core/versions/store.h"
#include "lib/http/server.h"

namespace fernwick::host {
namespace {

namespace fs = std::filesystem;

class SharedSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-shared-XXXXXX";
    root_ = mkdtemp(tmpl);
    ASSERT_TRUE(hoststate::LoadTestRuntime(rt_, root_));
    rt_.core = std::make_shared<corestate::CoreState>(corestate::CoreState::Options{.version = "2.3.0", .os = "linux"});
    a_.rt = &rt_;
  }
  void TearDown() override {
    unsetenv("FERNWICK_CONFIG_BASE");
    unsetenv("FERNWICK_APP_DATA_DIR");
    fs::remove_all(root_);
  }
  std::optional<config::SharedFolder> Shared(const std::string& path) {
    return rt_.cfg->SharedFolderFor(path, [](const std::string& p) { return platform::DirIdentity(p); });
  }

  std::string root_;
  hoststate::Runtime rt_;
  hoststate::App a_;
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
  appcore::Effect off{.type = "folder.setShared", .path = kept, .name = "Dropbox", .on = false};
  EXPECT_FALSE(SetFolderShared(EffectCall{a_, base::Background(), off}));
  ASSERT_TRUE(Shared(kept));
  EXPECT_FALSE(Shared(kept)->On);
}

}  // namespace
}  // namespace fernwick::host
