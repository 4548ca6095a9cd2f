// The Sync pane's sheets in the screen catalogue on the sample host over
// syncedWithTeams: the texts of the connect sheet (also with its refusal
// showing), of the account folder sheet and of the team set-up sheet's
// download frames as the clock moves, and their screenshots light and
// dark beside the program for a person to look at.
#include <QImage>

#include <gtest/gtest.h>

#include "app/screens/catalog_testing.h"

namespace fernwick::app::screens {
namespace {

using namespace catalog_testing;

std::vector<std::string> sheetDump(const std::string& screen, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args{"--screen", screen, "--dump"};
  args.insert(args.end(), more.begin(), more.end());
  auto run = catalog(args);
  EXPECT_TRUE(run.has_value() && run->status.ok()) << (run ? run->err : run.error().message());
  return run ? lines(run->out) : std::vector<std::string>{};
}

TEST(SyncSheetsCatalog, TheSheetsTexts) {
  const auto connect = sheetDump("sheet.connect");
  EXPECT_TRUE(holds(connect, "Connect Corvanta")) << ::testing::PrintToString(connect);
  EXPECT_TRUE(holds(connect, "Nothing is sent to Corvanta until you press Connect."));
  EXPECT_TRUE(holds(connect, "[Connect] (disabled)")) << ::testing::PrintToString(connect);
  EXPECT_FALSE(holds(connect, "That sync key wasn't accepted. Get a new one on Corvanta."));

  const auto refused = sheetDump("sheet.connect.refused");
  EXPECT_TRUE(holds(refused, "That sync key wasn't accepted. Get a new one on Corvanta."))
      << ::testing::PrintToString(refused);

  const auto account = sheetDump("sheet.account-folder");
  EXPECT_TRUE(holds(account, "Where should @velmora live on this computer?")) << ::testing::PrintToString(account);
  EXPECT_TRUE(holds(account, "214 HTML files, 38 MB will download."));
  EXPECT_TRUE(holds(account, "[Set up and sync]"));

  const auto first = sheetDump("sheet.team-setup", {"--at", "0"});
  EXPECT_TRUE(holds(first, "Set up Marketing")) << ::testing::PrintToString(first);
  EXPECT_TRUE(holds(first, "Downloading 0 of 18 files \u00b7 0 of 4.2 MB")) << ::testing::PrintToString(first);
  const auto second = sheetDump("sheet.team-setup", {"--at", "0.7"});
  EXPECT_TRUE(holds(second, "Downloading 8 of 18 files \u00b7 1.9 of 4.2 MB")) << ::testing::PrintToString(second);
  const auto last = sheetDump("sheet.team-setup", {"--at", "2.1"});
  EXPECT_TRUE(holds(last, "Downloading 18 of 18 files \u00b7 4.2 of 4.2 MB")) << ::testing::PrintToString(last);
}

TEST(SyncSheetsCatalog, ScreenshotsOfEachSheetInBothSchemes) {
  base::XvfbDisplay display("1280x1024x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  for (const char* screen : {"sheet.connect", "sheet.connect.refused", "sheet.account-folder"}) {
    for (bool dark : {false, true}) {
      std::string file;
      const QImage image = shot(display, screen, dark, &file);
      ASSERT_FALSE(image.isNull()) << file;
      EXPECT_EQ(image.width(), 460) << file;
    }
  }
  for (bool dark : {false, true}) {
    const std::string out = catalogDir() + "/sheet.team-setup-at-0.7" + (dark ? "-dark.png" : "-light.png");
    std::remove(out.c_str());
    std::vector<std::string> args{"--screen", "sheet.team-setup", "--at", "0.7", "--screenshot", out};
    if (dark) args.push_back("--dark");
    auto run = catalog(args, display.name());
    ASSERT_TRUE(run.has_value() && run->status.ok()) << (run ? run->err : run.error().message());
    EXPECT_EQ(QImage(QString::fromStdString(out)).width(), 460) << out;
  }
}

}  // namespace
}  // namespace fernwick::app::screens
