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

TEST(FolderScreensCatalog, TheMergeRelinkMoveAndMovedSheetsOverTheSampleHost) {
  struct Case {
    std::string screen;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases{
      {"sheet.merge.journal",
       {"Merge Journal into Notes?",
        "Journal's 6 HTML files will move to Notes's address, where HTML files in Notes can link to and change each "
        "other. Anything those HTML files saved in the browser stays behind at Journal's old address. Your files on "
        "disk stay right where they are.",
        "[Cancel]", "[Merge into Notes]"}},
      {"sheet.relink-folder.notes",
       {"Find Notes?", "Choose where this folder moved. It keeps its id, name, and address.", "~/Documents/Notes 2",
        "[Cancel]", "[Find it\u2026]"}},
      {"sheet.move",
       {"Add your Corvanta Local folders", "velmora", "Design Team", "Before you add them",
        "Corvanta Local is still running.", "[Quit Corvanta Local]", "Comes along",
        "Versions and 2 open conflicts come along, still waiting for you. Old bookmarks redirect. Anything a page "
        "kept only in browser storage stays at the old address.",
        "[Not now]", "[Add folders] (disabled)"}},
      {"sheet.moved",
       {"Folders added to Fernwick", "Serve and sync switches", "Settings \u203a Folders", "Notices",
        "Needs you, in the dashboard", "Activity", "Each folder's history", "The workspace window", "Your browser",
        "2 conflicts are waiting in Needs you.", "[Open Settings]", "[Open dashboard]"}},
  };
  for (const Case& c : cases) {
    auto run = catalog({"--screen", c.screen, "--dump"});
    ASSERT_TRUE(run.has_value() && run->status.ok()) << c.screen << (run ? run->err : run.error().message());
    const std::vector<std::string> got = lines(run->out);
    for (const std::string& w : c.want) EXPECT_TRUE(holds(got, w)) << c.screen << ": " << w << "\n" << run->out;
  }
  base::XvfbDisplay display("1280x1024x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  for (const char* screen : {"sheet.merge.journal", "sheet.relink-folder.notes", "sheet.move", "sheet.moved"}) {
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
