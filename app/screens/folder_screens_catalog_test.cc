// The folder history page and the folder sheets in the screen catalogue on
// the sample host: their texts over the sample host's history and checks,
// and their screenshots light and dark beside the program for a person to
// look at.
#include <QImage>

#include <gtest/gtest.h>

#include "app/screens/catalog_testing.h"

namespace fernwick::app::screens {
namespace {

using namespace catalog_testing;

TEST(FolderScreensCatalog, TheHistoryAndTheSheetsShowTheSampleHostsAnswers) {
  struct Case {
    std::string screen;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases{
      {"settings.history.velmora",
       {"Folder history \u00b7 velmora", "[Show sync log]", "Today", "Uploaded apps/index.html", "changed by maria",
        "Settled a conflict in about.html"}},
      {"sheet.add-folder.~/Projects",
       {"Add Projects?", "Ask before new code from ExampleShare runs", "[Cancel]", "[Add Folder]"}},
      {"sheet.trust.~/Documents", {"Trust all of Documents?", "[Choose another folder\u2026]", "[Trust Documents]"}},
      {"sheet.trust.~/Documents/Notes/Drafts",
       {"Trust Drafts?",
        "Drafts is inside Notes. Its HTML files get a new address, and nothing they stored in your browser moves "
        "with them.",
        "[Cancel]", "[Trust with new address]"}},
      {"sheet.trust.~/Sites",
       {"Trust Sites?", "Sites already has 1 trusted folder inside. It keeps its own address.", "[Trust Sites]"}},
  };
  for (const Case& c : cases) {
    auto run = catalog({"--screen", c.screen, "--dump"});
    ASSERT_TRUE(run.has_value() && run->status.ok()) << c.screen << (run ? run->err : run.error().message());
    const std::vector<std::string> got = lines(run->out);
    for (const std::string& w : c.want) EXPECT_TRUE(holds(got, w)) << c.screen << ": " << w << "\n" << run->out;
  }
}

TEST(FolderScreensCatalog, ScreenshotsInBothSchemes) {
  base::XvfbDisplay display("1280x1024x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  for (const char* screen : {"settings.history.velmora", "sheet.add-folder.~/Projects", "sheet.trust.~/Documents",
                             "sheet.trust.~/Documents/Notes/Drafts"}) {
    for (bool dark : {false, true}) {
      std::string stem = screen;
      for (char& ch : stem)
        if (ch == '/' || ch == '~') ch = '_';
      std::string file;
      const QImage image = shotAs(display, screen, "catalog-" + stem, dark, &file);
      ASSERT_FALSE(image.isNull()) << file;
    }
  }
}

}  // namespace
}  // namespace fernwick::app::screens
