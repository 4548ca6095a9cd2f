// The Folders pane in the screen catalogue on the sample host: the texts of
// two personas in order, and their screenshots light and dark beside the
// program for a person to look at.
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/screens/catalog_testing.h"

namespace fernwick::app::screens {
namespace {

using namespace catalog_testing;

// Whether want appear in lines in this order, others between allowed.
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  auto at = lines.begin();
  for (const std::string& w : want) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) return false;
    ++at;
  }
  return true;
}

TEST(FoldersCatalog, ThePersonasFoldersShowInTheirGroups) {
  auto served = catalog({"--screen", "settings.folders", "--persona", "servedFolder", "--dump"});
  ASSERT_TRUE(served.has_value() && served->status.ok()) << (served ? served->err : served.error().message());
  EXPECT_TRUE(inOrder(lines(served->out), {"Folders", "Trust and serve a folder", "[Add a folder\u2026]",
                                           "On this computer", "prototypes", "[prototypes.fernwick.localhost:1212]",
                                           "[Open in Dashboard]"}))
      << served->out;

  auto teams = catalog({"--screen", "settings.folders", "--persona", "syncedWithTeams", "--dump", "--dark"});
  ASSERT_TRUE(teams.has_value() && teams->status.ok()) << (teams ? teams->err : teams.error().message());
  // The list makes only the rows in the window's view (840 by 560): the
  // account's group starts at its bottom; the group's other folders and
  // the view-only line are below it.
  EXPECT_TRUE(inOrder(lines(teams->out), {"Waiting for you", "[Answer\u2026]", "On this computer",
                                          "Corvanta \u00b7 @velmora", "velmora"}))
      << teams->out;
}

TEST(FoldersCatalog, AFolderPageAndTheOpenDetailsOfThePersonas) {
  auto page = catalog({"--screen", "settings.folder.prototypes", "--persona", "servedFolder", "--dump"});
  ASSERT_TRUE(page.has_value() && page->status.ok()) << (page ? page->err : page.error().message());
  EXPECT_TRUE(inOrder(lines(page->out), {"prototypes", "[Open]", "Address", "[Copy address]", "[Remove folder]"}))
      << page->out;
  // A persona without that folder: the Folders pane in its place.
  auto none = catalog({"--screen", "settings.folder.prototypes", "--persona", "trustedFolder", "--dump"});
  ASSERT_TRUE(none.has_value() && none->status.ok()) << (none ? none->err : none.error().message());
  EXPECT_TRUE(inOrder(lines(none->out), {"Folders", "[Add a folder\u2026]"})) << none->out;

  auto open = catalog({"--screen", "settings.folders.open", "--persona", "servedFolder", "--dump"});
  ASSERT_TRUE(open.has_value() && open->status.ok()) << (open ? open->err : open.error().message());
  // The window shows the first folder with its details open.
  EXPECT_TRUE(inOrder(lines(open->out), {"On this computer", "Notes", "Sync with Corvanta",
                                         "Connect your Corvanta account to sync folders."}))
      << open->out;
}

TEST(FoldersCatalog, ScreenshotsOfTwoPersonasInBothSchemes) {
  base::XvfbDisplay display("1280x1024x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  for (const char* persona : {"servedFolder", "syncedWithTeams"}) {
    for (bool dark : {false, true}) {
      std::string file;
      const QImage image = shotAs(display, "settings.folders", std::string("settings-folders-") + persona, dark, &file,
                                  persona);
      ASSERT_FALSE(image.isNull()) << file;
      EXPECT_EQ(image.width(), 840) << file;
    }
  }
}

}  // namespace
}  // namespace fernwick::app::screens
