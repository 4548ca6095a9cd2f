// The Sync pane in the screen catalogue on the sample host: its texts for
// a new person and for one synced with teams, with the refused key, the
// account paused and the key kept in a file, and their screenshots light
// and dark beside the program for a person to look at.
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/screens/catalog_testing.h"

namespace fernwick::app::screens {
namespace {

using namespace catalog_testing;

// Whether want appear in all in this order, others between allowed.
bool syncInOrder(const std::vector<std::string>& all, const std::vector<std::string>& want) {
  auto at = all.begin();
  for (const std::string& w : want) {
    at = std::find(at, all.end(), w);
    if (at == all.end()) return false;
    ++at;
  }
  return true;
}

std::vector<std::string> syncDump(const std::string& screen, const std::string& persona) {
  auto run = catalog({"--screen", screen, "--persona", persona, "--dump"});
  EXPECT_TRUE(run.has_value() && run->status.ok()) << (run ? run->err : run.error().message());
  return run ? lines(run->out) : std::vector<std::string>{};
}

TEST(SyncCatalog, ThePanesTextsForEachSituation) {
  const auto fresh = syncDump("settings.sync", "newPerson");
  EXPECT_TRUE(syncInOrder(fresh, {"Sync with Corvanta", "Cloud backup & sync", "Work with your team",
                                  "Publish to the web", "What happens when you connect", "1", "Enter your sync key",
                                  "2", "3", "[Connect Corvanta\u2026]"}))
      << ::testing::PrintToString(fresh);

  const auto teams = syncDump("settings.sync", "syncedWithTeams");
  EXPECT_TRUE(syncInOrder(teams, {"Sync", "[Replace key\u2026]", "[Disconnect\u2026]", "Syncing to Corvanta",
                                  "[Pause syncing]", "Folders", "[Review 2 in dashboard]", "[Open]",
                                  "[File Manager]", "[Stop Syncing]", "[Set up\u2026]", "1 team you can only view",
                                  "[Open Corvanta \u2197]"}))
      << ::testing::PrintToString(teams);
  EXPECT_FALSE(holds(teams, "Your sync key no longer works"));

  const auto refused = syncDump("settings.sync.key-refused", "syncedWithTeams");
  EXPECT_TRUE(syncInOrder(refused, {"Sync", "Your sync key no longer works",
                                    "All folders stopped syncing. Your files are safe on this computer.",
                                    "[Reconnect\u2026]", "[Replace key\u2026]"}))
      << ::testing::PrintToString(refused);

  const auto paused = syncDump("settings.sync.paused", "syncedWithTeams");
  EXPECT_TRUE(syncInOrder(paused, {"Syncing to Corvanta", "Syncing paused", "[Resume syncing]"}))
      << ::testing::PrintToString(paused);

  const auto inFile = syncDump("settings.sync.key-in-file", "syncedWithTeams");
  EXPECT_TRUE(holds(inFile, "Your sync key stays in a file only you can read because this computer has no keyring."))
      << ::testing::PrintToString(inFile);
}

TEST(SyncCatalog, ScreenshotsOfEachSituationInBothSchemes) {
  base::XvfbDisplay display("1280x1024x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  const std::pair<const char*, const char*> shots[] = {{"settings.sync", "newPerson"},
                                                       {"settings.sync", "syncedWithTeams"},
                                                       {"settings.sync.key-refused", "syncedWithTeams"},
                                                       {"settings.sync.paused", "syncedWithTeams"},
                                                       {"settings.sync.key-in-file", "syncedWithTeams"}};
  for (const auto& [screen, persona] : shots) {
    for (bool dark : {false, true}) {
      std::string file;
      const QImage image = shot(display, screen, dark, &file, persona);
      ASSERT_FALSE(image.isNull()) << file;
      EXPECT_EQ(image.width(), 840) << file;
    }
  }
}

}  // namespace
}  // namespace fernwick::app::screens
