#include "app/strings/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwick::app::strings {
namespace {

TEST(Strings, SettingsPaneTitlesInPaneOrder) {
  std::vector<std::string> titles;
  for (model::SettingsPane p : model::AllCases<model::SettingsPane>()) titles.emplace_back(Settings::title(p));
  EXPECT_EQ(titles, (std::vector<std::string>{"General", "Folders", "Apps", "Sync", "AI Editing", "Updates",
                                              "Advanced"}));
}

TEST(Strings, HistoryEntryTitlesInKindOrder) {
  std::vector<std::string> titles;
  for (model::HistoryEntry::Kind k : model::AllCases<model::HistoryEntry::Kind>())
    titles.push_back(History::entry(k, "~/a b.html"));
  EXPECT_EQ(titles, (std::vector<std::string>{"Uploaded ~/a b.html", "Downloaded ~/a b.html", "Renamed ~/a b.html",
                                              "Removed ~/a b.html", "Conflict in ~/a b.html",
                                              "Settled a conflict in ~/a b.html"}));
}

TEST(Strings, RequestTextsJoinTheirParts) {
  const std::pair<std::string, std::string> cases[] = {
      {Request::fullAccessQuestion("Notes", "ls -l", ""),
       "Allow Notes to run commands and change files on this computer? It's trying to run: ls -l"},
      // A file action wins over a command.
      {Request::fullAccessQuestion("Notes", "ls", "It's trying to read: ~/a"),
       "Allow Notes to run commands and change files on this computer? It's trying to read: ~/a"},
      {Request::fullAccessQuestion("Notes", "", ""), "Allow Notes to run commands and change files on this computer?"},
      {Request::fullAccessFileAction("stat", "~/a"), "It's trying to look at: ~/a"},
      {Request::fullAccessFileAction("mkdir", "~/b"), "It's trying to make a folder: ~/b"},
      {Request::fullAccessFileAction("remove", "~/c"), "It's trying to move to the Trash: ~/c"},
      {Request::fullAccessFileAction("chmod", "~/d"), "It's trying to use: ~/d"},
      {Request::unpinnedMineLead("Notes", true),
       "Notes can't have full access yet because this HTML file loads outside scripts without a fixed hash. Fernwick "
       "can update your file now and keep the previous version in history."},
      {Request::unpinnedMineLead("Notes", false),
       "Notes can't have full access yet because this HTML file loads outside scripts without a fixed hash. Update "
       "the scripts marked below in your file, then try again."},
      // Only one final "." of the summary goes.
      {Request::serviceCallerBody("Board", "Mail", "sends mail.."),
       "Board wants to use your \u201cMail\u201d background service (sends mail.). Fernwick remembers your choice, and "
       "you can change it anytime in Settings \u203a Apps."},
      {Request::serviceCallerBody("Board", "Mail", "."),
       "Board wants to use your \u201cMail\u201d background service. Fernwick remembers your choice, and you can "
       "change it anytime in Settings \u203a Apps."},
      {Panel::syncLine({.username = "ann", .syncingFiles = 1}), "Syncing 1 file\u2026 \u00b7 @ann"},
      {Panel::syncLine({.username = "ann", .syncingFiles = 3}), "Syncing 3 files\u2026 \u00b7 @ann"},
      {Panel::syncLine({.username = "ann", .syncingFiles = 3, .paused = true}), "Syncing paused"},
      {Panel::syncLine({.username = "ann"}), "Up to date \u00b7 @ann"},
      {Menu::needsYou(12), "Needs you (12)"},
      {Menu::restartToUpdate("2.1"), "Restart to update to 2.1"},
      {Updates::downloading("2.2"), "Downloading Fernwick 2.2\u2026"},
      {Preview::wouldOpen("a.html"), "Build 1: this would open a.html in your browser."},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Strings, WarningCodesInWords) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"in-temp", "It's in the temporary folder, where installers leave files."},
      {"downloaded", "It came from the internet."},
      {"download", "It came from the internet."},
      {"main-folder", "This is one of your main folders."},
      {"odd-code", "odd-code"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(Request::detailText(code), want) << code;
}

}  // namespace
}  // namespace fernwick::app::strings
