#include "app/strings/panel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/strings/apps.h"
#include "app/strings/menu.h"
#include "app/strings/open.h"
#include "app/strings/quit.h"

namespace fernwick::app::strings {
namespace {

TEST(PanelMenuQuitTexts, CountsAndOptionalPieces) {
  const std::pair<std::string, std::string> cases[] = {
      {Panel::fileMissing(1), "File moved or deleted \u00b7 1 versions kept"},
      {Panel::conflicts("Notes", 1), "Notes: 1 HTML file changed in both places"},
      {Panel::conflicts("Notes", 0), "Notes: 0 HTML files changed in both places"},
      {Panel::conflicts("Notes", 2), "Notes: 2 HTML files changed in both places"},
      {Panel::syncing(1, "ann"), "Syncing 1 file\u2026 \u00b7 @ann"},
      {Panel::syncing(0, "ann"), "Syncing 0 files\u2026 \u00b7 @ann"},
      {Panel::syncLine({.username = "ann", .syncingFiles = 0}), "Up to date \u00b7 @ann"},
      {Panel::panelRunningAIRow("", ""), "Asking AI\u2026"},
      {Panel::panelRunningAIRow("Claude", "2m"), "Asking Claude\u2026 \u00b7 2m"},
      {Panel::panelRunningServiceRow(""), "Background service"},
      {Panel::panelRunningServiceRow("1h"), Apps::runningServiceRow("1h")},
      {Panel::runningNewAppRow("5s"), "Writing a new HTML file\u2026 \u00b7 5s"},
      {Panel::runningNewAppRow(""), "Writing a new HTML file\u2026"},
      {Panel::documentSubtitle("~/Notes", "Today"), "Notes \u00b7 Today"},
      {Panel::documentSubtitle("~", "Today"), "~ \u00b7 Today"},
      {Panel::documentSubtitle("/tmp/~/x", "Today"), "/tmp/~/x \u00b7 Today"},
      {Panel::offline(1), "Can't reach Corvanta. 1 changes will sync when you're back online."},
      {Panel::moreApps(-3), "Show -3 More in Settings"},
      {Panel::followedCodeChanged("Board"), "Board's code changed; full access still follows it"},
      {Panel::updateReady("2.1"), "Fernwick 2.1 is ready"},
      {Menu::version("2.1"), "Fernwick 2.1"},
      {Quit::uploading(1), "Uploading 1 files to Corvanta. Your files are already saved on this computer."},
      {Quit::portTakenTitle(1212), "Port 1212 is in use"},
      {Quit::portTitle("1212", "nginx"), "Port 1212 is in use by \u201cnginx\u201d"},
      {Quit::usePort(1213), "Use port 1213"},
      {Quit::cantSaveTitle("a.html"), "a.html can't save"},
      {Quit::wouldUsePort(1300),
       "Build 1: this would move every address to port 1300. Saved browser data starts over."},
      {Open::cantOpenTitle("x"), "Can't open \"x\""},
      {Open::cantInstallTitle("x y.html"), "Can't install \"x y.html\""},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(PanelMenuQuitTexts, UnsavedBodyListsOneFilePerLine) {
  const std::string last =
      "Save any open page in its browser tab (Ctrl+S), then check again. Quitting anyway loses unsaved "
      "edits.";
  EXPECT_EQ(Quit::unsavedBody({"a.html", "b.html"}),
            "Edits in these HTML files aren't saved yet:\n\na.html\nb.html\n\n" + last);
  EXPECT_EQ(Quit::unsavedBody({}), "Edits in these HTML files aren't saved yet:\n\n\n\n" + last);
}

}  // namespace
}  // namespace fernwick::app::strings
