// The screen catalogue program: its list, its refusal of an unknown screen,
// the texts of the gallery pages, and under a real X server both pages in
// both schemes written as PNGs in the build folder for people to look at.
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/screens/catalog_testing.h"
#include "app/tessel/palette.h"

namespace fernwick::app::screens {
namespace {

using namespace catalog_testing;

TEST(ScreenCatalogProgram, ListsTheScreensAndRefusesAnUnknownOne) {
  auto list = catalog({"--list"});
  ASSERT_TRUE(list.has_value()) << list.error().message();
  EXPECT_TRUE(list->status.ok()) << list->err;
  const std::vector<std::string> ids = lines(list->out);
  ASSERT_GE(ids.size(), 4u) << list->out;
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4),
            (std::vector<std::string>{"components", "components.second", "settings.general", "settings.folders"}));
  for (const char* id : {"welcome", "settings.ai", "settings.advanced", "sheet.change-port", "request.installApp",
                         "request.unknownDocument", "notice.conflict", "notice.keyStopped",
                         "notice.appFirstCommandAfterEdit", "alert.askAboutUnsaved",
                         "alert.portTaken", "alert.legacyStillRunning", "alert.finishingUp"})
    EXPECT_TRUE(holds(ids, id)) << id;

  auto nope = catalog({"--screen", "nope"});
  ASSERT_TRUE(nope.has_value()) << nope.error().message();
  EXPECT_EQ(nope->status.code, 2);
  EXPECT_EQ(nope->err, "screen_catalog: no screen named nope\n");

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--persona", "nobody"},
                                              std::vector<std::string>{"--at", "soon"},
                                              std::vector<std::string>{"--frobnicate"}}) {
    auto r = catalog(bad);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status.code, 2) << bad[0];
  }
}

TEST(ScreenCatalogProgram, DumpsTheTextsOfBothGalleryPages) {
  auto first = catalog({"--screen", "components", "--dump"});
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(first->status.ok()) << first->err;
  const std::vector<std::string> one = lines(first->out);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one.front(), "Components");
  EXPECT_TRUE(holds(one, "[Plain]")) << first->out;
  EXPECT_TRUE(holds(one, "[Open dashboard]")) << first->out;
  EXPECT_TRUE(holds(one, "Its HTML files open at an address of their own.") ||
              holds(one, "Reachable at notes.fernwick.localhost:1212"))
      << first->out;

  auto second = catalog({"--screen", "components.second", "--dump", "--at", "7", "--dark"});
  ASSERT_TRUE(second.has_value()) << second.error().message();
  ASSERT_TRUE(second->status.ok()) << second->err;
  const std::vector<std::string> two = lines(second->out);
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(two.front(), "Components, second page");
  EXPECT_TRUE(holds(two, "[Ask before new code from Dropbox runs]")) << second->out;
  EXPECT_TRUE(holds(two, "[Ask before new code from Dropbox runs] (disabled)")) << second->out;
  EXPECT_TRUE(holds(two, "[Find them]")) << second->out;
  EXPECT_TRUE(holds(two, "[Keep both copies]")) << second->out;
  // No text of either page read a key the table lacks.
  for (const auto* run : {&*first, &*second}) {
    EXPECT_EQ(run->err.find("undefined"), std::string::npos) << run->err;
    EXPECT_EQ(run->out.find("undefined"), std::string::npos) << run->out;
  }
}

TEST(ScreenCatalogProgram, ScreenshotsOfBothPagesInBothSchemes) {
  base::XvfbDisplay display("1280x3000x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  for (const char* screen : {"components", "components.second"}) {
    for (bool dark : {false, true}) {
      std::string out;
      const QImage image = shot(display, screen, dark, &out);
      ASSERT_FALSE(image.isNull()) << out;
      EXPECT_EQ(image.width(), 560) << out;
      EXPECT_GT(image.height(), 900) << out;
      const QColor win = tessel::paletteColor(dark, "win");
      for (int y : {3, image.height() - 3}) {
        const QColor c = image.pixelColor(3, y);
        EXPECT_EQ(QColor(c.red(), c.green(), c.blue()), QColor(win.red(), win.green(), win.blue())) << out << " y " << y;
      }
    }
  }
}

TEST(ScreenCatalogProgram, TheRequestPanelAndTheNoticeCardsShowTheirTexts) {
  auto request = catalog({"--screen", "request.installApp", "--dump"});
  ASSERT_TRUE(request.has_value()) << request.error().message();
  ASSERT_TRUE(request->status.ok()) << request->err;
  EXPECT_EQ(lines(request->out),
            (std::vector<std::string>{
                "Fernwick", "Install Focus Timer as an app?",
                "It opens in its own window and saves to focus-timer.fernwick. It goes in your applications menu.",
                "From elsewhere", "It can reach only these sites: cdn.example.net",
                "May ask for: show notifications", "May ask for: read and change files and folders you choose",
                "Notifications, copying to the clipboard, tray items and staying on top work right away. Shortcuts, "
                "reading the clipboard, Ask AI and full access ask first.",
                "[Cancel]", "[Install] (disabled)", "[I made this] (disabled)"}));
  // The grant buttons wait 0.7 s after the panel is shown.
  const std::vector<std::string> folderRead = {
      "Fernwick",
      "Let budget.fernwick read a folder?",
      "Receipts",
      "~/Documents/Receipts",
      "Allow once lasts as long as this HTML file can save. Trust lets every HTML file in Receipts save and link.",
      "[Don't allow]"};
  for (auto [at, disabled] : {std::pair{"0", " (disabled)"}, std::pair{"0.69", " (disabled)"}, std::pair{"0.7", ""}}) {
    auto read = catalog({"--screen", "request.folderRead", "--at", at, "--dump"});
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_TRUE(read->status.ok()) << read->err;
    std::vector<std::string> want = folderRead;
    want.push_back(std::string("[Allow once]") + disabled);
    want.push_back(std::string("[Trust this folder]") + disabled);
    EXPECT_EQ(lines(read->out), want) << at;
  }
  auto ended = catalog({"--screen", "request.ended", "--dump"});
  ASSERT_TRUE(ended.has_value()) << ended.error().message();
  EXPECT_EQ(lines(ended->out), (std::vector<std::string>{"Fernwick", "This request ended"}));
  auto key = catalog({"--screen", "notice.keyStopped", "--dump", "--dark"});
  ASSERT_TRUE(key.has_value()) << key.error().message();
  ASSERT_TRUE(key->status.ok()) << key->err;
  EXPECT_EQ(lines(key->out), (std::vector<std::string>{"Your sync key no longer works",
                                                       "Syncing stopped. Your files are safe. Replace your sync key.",
                                                       "Shown here because notifications are off for Fernwick.",
                                                       "[Replace key]"}));
}

// The request panel of an install, a folder read, a risky file and an
// ended question, and the six notice cards, light and dark,
// written beside the program for people to look at.
TEST(ScreenCatalogProgram, ScreenshotsOfTheRequestPanelAndTheNoticeCards) {
  base::XvfbDisplay display("1280x1024x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  for (const char* screen : {"request.installApp", "request.folderRead", "request.riskyFile", "request.ended",
                             "notice.conflict", "notice.keyStopped", "notice.addedToTeam",
                             "notice.scriptsNotFixed", "notice.newAppFailed", "notice.appFirstCommandAfterEdit"}) {
    for (bool dark : {false, true}) {
      std::string out;
      const QImage image = shot(display, screen, dark, &out);
      ASSERT_FALSE(image.isNull()) << out;
      // The card's own colour inside its border, the window's at a corner
      // of the panel.
      const bool card = std::string(screen).starts_with("notice.");
      const QColor want = tessel::paletteColor(dark, card ? "card" : "win");
      const QColor c = image.pixelColor(card ? 5 : 3, card ? image.height() / 2 : 3);
      EXPECT_EQ(QColor(c.red(), c.green(), c.blue()), QColor(want.red(), want.green(), want.blue())) << out;
    }
  }
}

// The questions of installed apps and of a service's caller on the sample
// host, as the panel shows them right after it opened: their texts in
// order, only the refusals enabled.
TEST(ScreenCatalogProgram, TheAppQuestionsShowWhatAllowingMeansAndOnlyTheirAnswers) {
  const std::string follow = "[Don't ask again while this file stays mine]";
  const std::string covers =
      "Covers every permission this app has now and any you allow later when this HTML file's code changes. "
      "Fernwick asks again if the file stops being yours or you choose Ask Again on Code Changes in Settings.";
  const std::map<std::string, std::vector<std::string>> screens = {
      {"request.appPower",
       {"Fernwick", "Let Focus Timer keep using Notes?",
        "Next time you open Focus Timer, it can use Notes again without asking. You can remove it anytime in Settings "
        "› Apps.",
        "Notes", "This app runs code from an outside site that would get the same access: cdn.example.net.", follow,
        covers, "[Not Now]", "[Never for This App]", "[Allow] (disabled)"}},
      {"request.appCodeChange",
       {"Fernwick", "The code in Focus Timer changed since you last allowed it. Keep its access?",
        "1 script changed.", "This answer covers: picked folders and files.", "[Show what changed]", follow, covers,
        "[Not Now]", "[Allow] (disabled)"}},
      {"request.appCodeChange.diff",
       {"Fernwick", "The code in Focus Timer changed since you last allowed it. Keep its access?",
        "1 script changed.", "This answer covers: picked folders and files.", "[Show what changed]",
        "- const minutes = 25;", "+ const minutes = 50;", follow, covers, "[Not Now]", "[Allow] (disabled)"}},
      {"request.appFullAccess",
       {"Fernwick",
        "Allow Focus Timer to run commands and change files on this computer? It's trying to run: /usr/bin/say "
        "\"Time is up\"",
        "Full access lets Focus Timer run any command and read, change or delete any file you can reach.",
        "A command can also make changes on your computer that stay after the app stops, and can change Fernwick's "
        "own settings.",
        follow, covers, "[Not Now]", "[Never for This App]", "[Allow Full Access] (disabled)"}},
      {"request.appUnpinned",
       {"Fernwick",
        "Focus Timer can't have full access yet because this HTML file loads outside scripts without a fixed hash. "
        "Fernwick can update your file now and keep the previous version in history.",
        "https://cdn.example.net/chart@1.2.0/chart.js", "Will be pinned with its hash",
        "https://cdn.example.net/style-lib.js", "Will be copied into the file",
        "If this script changes later, it will stop loading until you pin it again.", "https://example.com/x.js",
        "Can't fix here: address isn't https", "[Not Now]", "[Copy Into File] (disabled)"}},
      {"request.serviceCaller",
       {"Fernwick", "Let focus-timer.fernwick use “local-search”?",
        "focus-timer.fernwick wants to use your “local-search” background service (Find your notes). "
        "Fernwick remembers your choice, and you can change it anytime in Settings › Apps.",
        "This service has full access to run commands and change files on this computer.", "[Don't Allow]",
        "[Never]", "[Allow This HTML File] (disabled)", "[Allow for Folder ~/fernwick/workspace] (disabled)"}},
  };
  for (const auto& [screen, want] : screens) {
    auto run = catalog({"--screen", screen, "--at", "0", "--dump"});
    ASSERT_TRUE(run.has_value()) << run.error().message();
    ASSERT_TRUE(run->status.ok()) << run->err;
    EXPECT_EQ(lines(run->out), want) << screen;
  }
}

// The app questions light and dark, written beside the program for people
// to look at; the panel's colour at a corner.
TEST(ScreenCatalogProgram, ScreenshotsOfTheAppQuestions) {
  base::XvfbDisplay display("1280x1024x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  for (const char* screen : {"request.appPower", "request.appCodeChange.diff", "request.appFullAccess",
                             "request.installApp", "request.appUnpinned", "request.serviceCaller"}) {
    for (bool dark : {false, true}) {
      std::string out;
      const QImage image = shot(display, screen, dark, &out);
      ASSERT_FALSE(image.isNull()) << out;
      const QColor want = tessel::paletteColor(dark, "win");
      const QColor c = image.pixelColor(3, 3);
      EXPECT_EQ(QColor(c.red(), c.green(), c.blue()), QColor(want.red(), want.green(), want.blue())) << out;
    }
  }
}

// The tray's panel: a new person's has no files yet; a synced one's has
// questions to answer and review and the sync line's pause.
TEST(ScreenCatalogProgram, ThePanelShowsEachPersonasSnapshot) {
  auto fresh = catalog({"--screen", "panel", "--persona", "newPerson", "--dump"});
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
  ASSERT_TRUE(fresh->status.ok()) << fresh->err;
  EXPECT_EQ(lines(fresh->out),
            (std::vector<std::string>{"Fernwick", "Recent HTML files", "No HTML files yet",
                                      "Double-click any .fernwick file in your file manager.", "[Open a file…]",
                                      "[Install an app…]", "[Open dashboard]", "[Quit Fernwick]"}));
  auto synced = catalog({"--screen", "panel", "--persona", "syncedWithTeams", "--dump"});
  ASSERT_TRUE(synced.has_value()) << synced.error().message();
  ASSERT_TRUE(synced->status.ok()) << synced->err;
  const std::vector<std::string> all = lines(synced->out);
  for (const char* line : {"Design Team: 2 HTML files changed in both places", "[Review]", "[Answer]",
                           "[Pause syncing]", "[Open dashboard]"})
    EXPECT_TRUE(holds(all, line)) << line << "\n" << synced->out;
  EXPECT_FALSE(holds(all, "No HTML files yet"));
}

// The panel for three personas, light and dark, written beside the program
// for people to look at; its window's colour at a corner.
TEST(ScreenCatalogProgram, ScreenshotsOfThePanel) {
  base::XvfbDisplay display("1280x1024x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  for (const char* persona : {"newPerson", "fiveDocuments", "syncedWithTeams"}) {
    for (bool dark : {false, true}) {
      std::string out;
      const QImage image = shot(display, "panel", dark, &out, persona);
      ASSERT_FALSE(image.isNull()) << out;
      const QColor want = tessel::paletteColor(dark, "win");
      const QColor c = image.pixelColor(3, image.height() - 3);
      EXPECT_EQ(QColor(c.red(), c.green(), c.blue()), QColor(want.red(), want.green(), want.blue())) << out;
    }
  }
}

}  // namespace
}  // namespace fernwick::app::screens
