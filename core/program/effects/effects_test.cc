// Effects while settings saves are held for an update's verdict: every
// change of the person's settings is refused, retryably, and nothing is
// changed or written; other actions are carried out as ever.
#include "core/program/effects/effects.h"
#include "core/program/front/test_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/front/upgrade.h"
#include "core/program/app_state/test_config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"

namespace fernwick::host {
namespace {

using hoststate::App;
using hoststate::Runtime;

class HeldSettings : public TestApp {
 protected:

  std::optional<shellapi::Refusal> Run(appcore::Effect e) { return RunEffect(a_, base::Background(), e); }

};

TEST_F(HeldSettings, ChangesAreRefusedUntilTheVerdict) {
  a_.update_hold = true;
  rt_.cfg->HoldSaves();
  const config::Record before = rt_.cfg->Snapshot();
  for (std::string type : {"apps.setDanger", "folder.trust", "folder.merge", "folder.relink", "folder.stopTrusting",
                           "folder.serve", "folder.stopServing", "request.answer"}) {
    EXPECT_TRUE(ChangesSettings(type)) << type;
    appcore::Effect e;
    e.type = type;
    e.folder_id = "f1";
    e.path = root_ + "/home/notes";
    e.on = true;
    auto refused = Run(e);
    ASSERT_TRUE(refused) << type;
    EXPECT_EQ(refused->code, "still-running") << type;
  }
  EXPECT_EQ(rt_.cfg->Snapshot().DangerApps, before.DangerApps);
  EXPECT_EQ(rt_.cfg->Snapshot().TrustedFolders.size(), before.TrustedFolders.size());
  // What changes no setting is carried out as ever.
  EXPECT_FALSE(ChangesSettings("dashboard.open"));
  appcore::Effect open;
  open.type = "dashboard.open";
  auto other = Run(open);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->code, "not-yet");

  // The verdict: the hold ends, and the same change is made and written.
  a_.update_hold = false;
  ASSERT_TRUE(rt_.cfg->ReleaseSaves(true));
  int64_t writes = rt_.cfg->Writes();
  appcore::Effect danger;
  danger.type = "apps.setDanger";
  danger.on = true;
  EXPECT_FALSE(Run(danger));
  EXPECT_TRUE(rt_.cfg->DangerAppsOn());
  EXPECT_EQ(rt_.cfg->Writes(), writes + 1);
}

}  // namespace
}  // namespace fernwick::host
