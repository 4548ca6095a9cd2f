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

TEST(Strings, PowersAndEffortsInWords) {
  const std::pair<std::string, std::string> cases[] = {
      {Power::name("service:search"), "\u201csearch\u201d"},
      {Power::name("files"), "picked folders and files"},
      {Power::name("files-keep"), "keeping folders and files"},
      {Power::name("ai"), "Ask AI"},
      {Power::name("clipboard-read"), "reading the clipboard"},
      {Power::name("menu-bar"), "tray and background"},
      {Power::name("always-on-top"), "staying on top of other windows"},
      {Power::name("full-access"), "full access to commands and files"},
      {Power::name("ai-hourly"), "asking AI more than 60 times an hour"},
      {Power::name("AI"), "AI"},
      {General::aiEffortName("xhigh"), "Extra high"},
      {General::aiEffortName("max"), "Max"},
      {General::aiEffortName("low"), "Low"},
      {General::aiEffortName("High"), "High"},
      {General::aiEffortName("turbo"), "turbo"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Strings, ActivityAndRunningRows) {
  const std::pair<std::string, std::string> cases[] = {
      {Apps::activityTimed("Installed", ""), "Installed"},
      {Apps::activityTimed("", "9:30 AM"), " \u00b7 9:30 AM"},
      {Apps::runningCommandRow("make", ""), "make"},
      {Apps::runningMenuBarRow(""), "Running in the tray"},
      {Apps::runningServiceRow("3m"), "Background service \u00b7 3m"},
      {Apps::runningAIRow("", ""), "Asking AI\u2026"},
      {Apps::runningAskFolderRow("", "Notes", "1h"), "Asking AI about Notes\u2026 \u00b7 1h"},
      {Apps::activityFollowGrant("full-access", ""), "Allowed full access while this HTML file stays yours"},
      {Apps::activityFollowGrant("ai", ""), "Allowed Ask AI while this HTML file stays yours"},
      {Apps::activityGrant("full-access", ""), "Allowed full access to commands and files"},
      {Apps::activityNever("files"), "Chose Never for picked folders and files"},
      {Apps::activityRevoke("ai", "Notes"), "Removed access to Notes"},
      {Apps::activityFiles("Notes", 1, 0, 1), "Notes: 1 read, 1 item moved to the Trash"},
      {Apps::activityFiles("Notes", 0, 3, 0), "Notes: 3 writes"},
      {Apps::activityFiles("Notes", 0, 0, 0), ""},
      {Apps::activityFiles("Notes", -1, 0, 0), ""},
      {Apps::activityAI("Codex", "2.5s", "stopped", "", 1), "Asked Codex about 1 file \u00b7 2.5s \u00b7 stopped"},
      {Apps::activityAI("", "", "too_large", "", 0), "Asked AI \u00b7 too long"},
      {Apps::activityAI("", "", "", "", 2), "Asked AI about 2 files \u00b7 failed"},
      {Apps::activityAI("Codex", "", "done", "Notes", 5), "Asked Codex about Notes \u00b7 answered"},
      {Apps::activityClipboardReads(1), "1 clipboard read"},
      {Apps::activityClipboardReads(0), "0 clipboard reads"},
      {Apps::activityClipboardReads(4), "4 clipboard reads"},
      {Apps::activityCommandEnd("exited", std::nullopt, "", ""), "Command exited with code 0"},
      {Apps::activityCommandEnd("exited", -9, "0.1s", "x"), "x exited with code -9 \u00b7 0.1s"},
      {Apps::activityCommandEnd("stopped", 1, "", "x"), "x stopped"},
      {Apps::activityCommandEnd("revoked", 1, "", "x"), "x stopped when permission was removed"},
      {Apps::activityCommandEnd("reload", 1, "", "x"), "x stopped when the page reloaded"},
      {Apps::activityCommandEnd("quit", 1, "", "x"), "x stopped when the app quit"},
      {Apps::activityCommandEnd("code-change", 1, "", "x"), "x stopped because the file's code changed"},
      {Apps::activityCommandEnd("crashed", 1, "", "x"), "x ended"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Strings, WhatAnAppMayAskForAndReach) {
  const std::pair<std::string_view, std::optional<std::string>> asks[] = {
      {"full-access", "May ask for: run commands and change files"},
      {"files", "May ask for: read and change files and folders you choose"},
      {"menu-bar", "May ask for: add a tray item and keep running when closed"},
      {"shortcuts", "May ask for: use global keyboard shortcuts"},
      {"clipboard", "May ask for: use the clipboard"},
      {"notifications", "May ask for: show notifications"},
      {"always-on-top", "May ask for: stay on top of other windows"},
      {"ai", "May ask for: use Ask AI"},
      {"clipboard-read", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [power, want] : asks) EXPECT_EQ(Apps::mayAskLine(power), want) << power;
  EXPECT_EQ(Request::installAddresses({"a.example", "b.example"}),
            "It can reach only these sites: a.example, b.example");
  EXPECT_EQ(Request::codeChangeAddresses({"a.example"}), "The new code also reaches: a.example");
  EXPECT_EQ(Request::aiReadFinding("tracks", "t.example", 3),
            "This HTML file may tell t.example when and how you use it, on line 3.");
  EXPECT_EQ(Request::aiReadFinding("SendsData", "x", 1), std::nullopt);
}

TEST(Strings, SheetTexts) {
  EXPECT_EQ(TeamSetup::firstDownloadFailedFor("disk-full"),
            "There isn't enough free space on this computer. Free up space, then try Set up again.");
  EXPECT_EQ(TeamSetup::firstDownloadFailedFor("offline"),
            "Fernwick couldn't reach Corvanta. Check your connection, then try Set up again.");
  for (const std::optional<std::string_view>& other :
       {std::optional<std::string_view>(), std::optional<std::string_view>("quota")})
    EXPECT_EQ(TeamSetup::firstDownloadFailedFor(other),
              "The first download didn't finish, so nothing is syncing yet. Try Set up again.");
  EXPECT_EQ(TrustSheet::trust("Notes"), "Trust Notes");
  EXPECT_EQ(Advanced::changePortAction, "Change port");
  EXPECT_EQ(Updates::restartAnyway, "Restart anyway");
}

}  // namespace
}  // namespace fernwick::app::strings
