#include "app/strings/folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/strings/folder_page.h"
#include "app/strings/history.h"
#include "app/strings/move.h"
#include "app/strings/program_page.h"
#include "app/strings/programs.h"

namespace fernwick::app::strings {
namespace {

TEST(FolderTexts, TheAddressARowOpens) {
  const std::pair<std::pair<std::string, std::string>, std::optional<std::string>> cases[] = {
      {{"http://notes.fernwick.localhost:1212/", "x"}, "http://notes.fernwick.localhost:1212/"},
      {{"not an address", "notes.fernwick.localhost:1212"}, "http://notes.fernwick.localhost:1212"},
      {{"http://a:b/", "b.localhost"}, "http://b.localhost"},  // a port of letters is refused
      {{"", "notes.fernwick.localhost:1212"}, "http://notes.fernwick.localhost:1212"},
      {{"", "bad host"}, std::nullopt},
      {{"", ""}, std::nullopt},
      {{"%zz", ""}, std::nullopt},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(Folders::addressURL(args.first, args.second), want) << args.first << " | " << args.second;
  }
}

TEST(FolderTexts, ReadAccessPagesNameTheFirstByItsFileName) {
  using Pages = std::vector<std::string>;
  const std::pair<Pages, std::string> cases[] = {
      {{}, "No HTML files open right now"},
      {{"notes.html"}, "Readable by notes.html"},
      {{"~/Notes/board.html"}, "Readable by board.html"},
      {{"~/Notes/plans/"}, "Readable by plans"},
      {{"/"}, "Readable by /"},
      {{"a/b.html", "c.html", "d.html"}, "Readable by b.html and 2 more"},
      {{"a.html", "b.html"}, "Readable by a.html and 1 more"},
  };
  for (const auto& [pages, want] : cases) EXPECT_EQ(Folders::readAccessPages(pages), want);
}

TEST(FolderTexts, CountsAndJoins) {
  const std::pair<std::string, std::string> cases[] = {
      {Folders::viewOnlyTeams(1), "1 team you can only view"},
      {Folders::viewOnlyTeams(0), "0 teams you can only view"},
      {Folders::viewOnlyTeams(-3), "-3 teams you can only view"},
      {Folders::inside("Notes", "~/Notes/plans"), "Inside Notes \u00b7 ~/Notes/plans"},
      {Folders::copied("the address"), "Copied the address to the clipboard."},
      {Folders::rootRoute("f1"), "/roots/f1/files"},
      {Folders::trustedRoute("f1"), "/trusted/f1/files"},
      {Folders::accountGroup("ann"), "Corvanta \u00b7 @ann"},
      {FolderPage::pathLine("~/Notes", 1), "~/Notes \u00b7 1 HTML files"},
      {FolderPage::childrenTitle(1, "Notes"), "1 trusted folders inside Notes keep their own address"},
      {FolderPage::offline(1), "Offline, 1 changes waiting"},
      {FolderPage::mergeButton("Notes"), "Merge into Notes\u2026"},
      {FolderPage::sharedOffMessage("~/Dropbox/Notes", "Dropbox"),
       "~/Dropbox/Notes\n\nApps here will run code that arrives through Dropbox without asking you first."},
      {FolderPage::unsavedRemoveMessage({}),
       "Open HTML files with unsaved edits: . Save them in their browser tabs first, or discard those edits and "
       "remove this folder."},
      {FolderPage::unsavedRemoveMessage({"a.html", "b.html"}),
       "Open HTML files with unsaved edits: a.html, b.html. Save them in their browser tabs first, or discard those "
       "edits and remove this folder."},
      {FolderPage::mergeMessage("Plans", "Notes", 3),
       "Plans's 3 HTML files will move to Notes's address, where HTML files in Notes can link to and change each "
       "other. Anything those HTML files saved in the browser stays behind at Plans's old address. Your files on "
       "disk stay right where they are."},
      {History::title("Notes"), "Folder history \u00b7 Notes"},
      {History::entry(model::HistoryEntry::Kind::settled, "a.html"), "Settled a conflict in a.html"},
      {Move::mapping(8080, "notes.fernwick.localhost:1212"), "localhost:8080 \u2192 notes.fernwick.localhost:1212"},
      {Move::conflictsWaiting(1), "1 conflict is waiting in Needs you."},
      {Move::conflictsWaiting(0), "0 conflicts are waiting in Needs you."},
      {Move::comesAlongText(1),
       "Versions and 1 open conflicts come along, still waiting for you. Old bookmarks redirect. Anything a page "
       "kept only in browser storage stays at the old address."},
      {Programs::fileMissing(1), "file missing \u00b7 1 HTML file uses it"},
      {Programs::fileMissing(0), "file missing \u00b7 0 HTML files use it"},
      {Programs::mayRunCount(1), "1 HTML files may run it"},
      {Programs::aiEditAllowedCount(1), "Allowed for 1 HTML files"},
      {Programs::wants("notes.html", "file-search"), "notes.html wants \u201cfile-search\u201d"},
      {ProgramPage::pathLine("~/bin/x", true, "x"), "~/bin/x \u00b7 ready \u00b7 HTML files ask for it as \u201cx\u201d"},
      {ProgramPage::pathLine("~/bin/x", false, "x"),
       "~/bin/x \u00b7 file missing \u00b7 HTML files ask for it as \u201cx\u201d"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  EXPECT_EQ(Folders::copied("x"), Folders::copiedPath("x"));
  EXPECT_EQ(FolderPage::disconnectMessage("Notes", false), FolderPage::disconnectMessage("Plans", false));
  EXPECT_NE(FolderPage::disconnectMessage("Notes", true), FolderPage::disconnectMessage("Notes", false));
  EXPECT_EQ(Programs::builtinDot, " \u00b7 ");
}

TEST(FolderTexts, StayedLinesByOutcomeCode) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"not-connected", "Stayed: your sync key doesn't reach this account. Connect it in Sync, then try again."},
      {"local-first-download-unfinished",
       "Stayed: Corvanta Local hasn't finished its first download. Open it and let it finish."},
      {"folder-missing", "Stayed: this folder can't be found where it was. Put it back, then try again."},
      {"folder-in-use", "Stayed: another app is using this folder. Close that app, then try again."},
      {"account-already-synced",
       "Stayed: this account already syncs to another folder here. Disconnect that one first."},
      {"local-running", "Stayed: Corvanta Local opened during the move. Quit it, then try again."},
      {"folder-trusted-here", "Fernwick already has this folder. Remove it from Folders in Settings and try again."},
      {"nested-trusted", "A folder in Folders is inside or contains this one. Remove that folder and try again."},
      {"overlaps-served", "Fernwick serves a folder in or containing this one. Stop serving that one and try again."},
      {"account-gone", "This folder synced with a team your sync key cannot reach. It stays in Corvanta Local."},
      {"Local-Running", "Stayed with Corvanta Local. Try adding it again, or check the app log in Settings."},
      {"gone", "Stayed with Corvanta Local. Try adding it again, or check the app log in Settings."},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(Move::stayed(code), want) << code;
}

}  // namespace
}  // namespace fernwick::app::strings
