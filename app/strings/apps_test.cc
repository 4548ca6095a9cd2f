#include "app/strings/apps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace fernwick::app::strings {
namespace {

TEST(AppsTexts, RunningRowsAndActivityLines) {
  const std::pair<std::string, std::string> cases[] = {
      {Apps::runningAIRow("", ""), "Asking AI\u2026"},
      {Apps::runningAskFolderRow("Codex", "~/Notes", "3s"), "Asking Codex about ~/Notes\u2026 \u00b7 3s"},
      {Apps::runningMenuBarRow(""), "Running in the tray"},
      {Apps::runningServiceRow(""), "Background service"},
      {Apps::runningCommandRow("git status", "1m"), "git status \u00b7 1m"},
      {Apps::activityTimed("Started ls", ""), "Started ls"},
      {Apps::activityFiles("~/Notes", 0, 0, 0), ""},
      {Apps::activityFiles("~/Notes", -2, -1, 0), ""},
      {Apps::activityFiles("~/Notes", 1, 3, 1), "~/Notes: 1 read, 3 writes, 1 item moved to the Trash"},
      {Apps::activityFiles("~/Notes", 0, 1, 2), "~/Notes: 1 write, 2 items moved to the Trash"},
      {Apps::activityFullAccessFiles(2, 0, 0), "Full access: 2 reads"},
      {Apps::activityCommandEnd("exited", std::nullopt, "", ""), "Command exited with code 0"},
      {Apps::activityCommandEnd("exited", -1, "2.5s", "make"), "make exited with code -1 \u00b7 2.5s"},
      {Apps::activityCommandEnd("code-change", std::nullopt, "", "make"),
       "make stopped because the file's code changed"},
      {Apps::activityCommandEnd("Exited", 3, "", "make"), "make ended"},
      {Apps::activityAI("", "", "done", "", 0), "Asked AI \u00b7 answered"},
      {Apps::activityAI("Claude", "4s", "too_large", "", 1), "Asked Claude about 1 file \u00b7 4s \u00b7 too long"},
      {Apps::activityAI("", "", "bad_json", "", 3), "Asked AI about 3 files \u00b7 no valid JSON reply"},
      {Apps::activityAI("Codex", "", "x", "~/a", 9), "Asked Codex about ~/a \u00b7 failed"},
      {Apps::activityStop("ai"), "Stopped an Ask AI request"},
      {Apps::activityStop("AI"), "Stopped a running task"},
      {Apps::activityClipboardReads(1), "1 clipboard read"},
      {Apps::activityClipboardReads(0), "0 clipboard reads"},
      {Apps::clipboardReadsValue(0), "0 background reads"},
      {Apps::clipboardReadsValue(1), "1 background read"},
      {Apps::activityGrant("files", "~/Notes"), "Allowed keeping ~/Notes"},
      {Apps::activityGrant("clipboard", ""), "Allowed the clipboard"},
      {Apps::activityFollowGrant("full-access", ""), "Allowed full access while this HTML file stays yours"},
      {Apps::activityFollowGrant("ai", ""), "Allowed Ask AI while this HTML file stays yours"},
      {Apps::activityFollowGrant("files", "~/a"), "Allowed keeping ~/a while this HTML file stays yours"},
      {Apps::activityFullAccessGrant(true, true), "Allowed full access while this file stays yours"},
      {Apps::activityFullAccessGrant(true, false), "Allowed full access (typed R HRINYKUJCK)"},
      {Apps::activityAllowedCode(true, true), "Code changed while full access followed this file"},
      {Apps::activityAllowedCode(false, false), "Allowed updated code"},
      {Apps::activityNever("ai"), "Turned off Ask AI"},
      {Apps::activityNever("ai-hourly"), "Chose Never for asking AI more than 60 times an hour"},
      {Apps::activityRevoke("shortcuts", ""), "Removed permission for global keyboard shortcuts"},
      {Apps::activityServiceCall("a.html", "search"), "a.html called \u201csearch\u201d"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(AppsTexts, RowsTitlesAndWhatAnAppMayAskFor) {
  const std::pair<std::string, std::string> cases[] = {
      {Apps::smallPowerAllowedRow("clipboard"), "The clipboard \u00b7 Allowed"},
      {Apps::smallPowerAllowedRow("service:mail"), "\u201cmail\u201d \u00b7 Allowed"},
      {Apps::smallPowerAllowedRow("\u00e9cran"), "\u00c9cran \u00b7 Allowed"},
      {Apps::fullAccessAllowedRow(true), "Full access \u00b7 Allowed (typed R HRINYKUJCK)"},
      {Apps::fullAccessAllowedRow(false), std::string(Apps::fullAccessAllowed)},
      {Apps::shortcutAllowedRow("\u2318J"), "Global shortcut \u2318J \u00b7 Allowed"},
      {Apps::neverLine("notifications"), "You chose Never for notifications"},
      {Apps::serviceUninstallTitle("Mail"), Apps::uninstallTitle("Mail")},
      {Apps::uninstallTitle("Mail"), "Uninstall Mail?"},
      {Apps::serviceGrantRemoveTitle("a.html", "search"), "Remove a.html from \u201csearch\u201d?"},
      {Apps::serviceCallerApp("Board"), "Installed app \u00b7 Board"},
      {Apps::revokeAllTitle("Board"), "Revoke all permissions for Board?"},
      {Apps::stopNoticeBanner("Board", "make"), "Board started make for the first time after an outside edit."},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  EXPECT_EQ(Apps::mayAskLine("menu-bar"), "May ask for: add a tray item and keep running when closed");
  EXPECT_EQ(Apps::mayAskLine("ai"), "May ask for: use Ask AI");
  EXPECT_EQ(Apps::mayAskLine("clipboard-read"), std::nullopt);
  EXPECT_EQ(Apps::mayAskLine("Files"), std::nullopt);
}

}  // namespace
}  // namespace fernwick::app::strings
