#include "app/strings/request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/strings/power.h"

namespace fernwick::app::strings {
namespace {

using Texts = std::vector<std::string>;

TEST(RequestTexts, JoinTheirPiecesInOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {Request::title("notes.html"), "Let notes.html run a program?"},
      {Request::runNamed("notes.html", "git"), "Let notes.html run \u201cgit\u201d?"},
      {Request::builtinLead("Git", "~/Notes"),
       "Git will work only for this HTML file and only inside ~/Notes. After allowing, go back to the page and try "
       "again."},
      {Request::callsIt("rg"), "The HTML file calls it \u201crg\u201d."},
      {Request::counter(2, 5), "2 of 5"},
      {Request::counter(-1, 12000), "-1 of 12000"},
      {Request::aiToolsTitle("a.html", "change"), "Which folder may your AI agent read and change for a.html?"},
      {Request::aiToolsTitle("a.html", "Change"), "Which folder may your AI agent read for a.html?"},
      {std::string(Request::aiToolsLeadFor("change")), std::string(Request::aiToolsChangeLead)},
      {std::string(Request::aiToolsLeadFor("read")), std::string(Request::aiToolsLead)},
      {Request::programFolderTitle("rg", "a.html", "change"),
       "Which folder may the program rg in a.html read and change?"},
      {Request::programFolderTitle("rg", "a.html", ""), "Which folder may the program rg in a.html read?"},
      {std::string(Request::programFolderLeadFor("change")), std::string(Request::programFolderChangeLead)},
      {std::string(Request::programFolderLeadFor("x")), std::string(Request::programFolderLead)},
      {Request::installLead("timer.html"),
       "It opens in its own window and saves to timer.html. It goes in your applications menu."},
      {Request::installAddresses({"a.com", "b.org"}), "It can reach only these sites: a.com, b.org"},
      {Request::installAddresses({}), "It can reach only these sites: "},
      {Request::codeChangeAddresses({}), "The new code also reaches: "},
      {Request::loadsCodeFrom({}), ""},
      {Request::loadsCodeFrom({"cdn.x"}),
       "This app runs code from an outside site that would get the same access: cdn.x."},
      {Request::loadsCodeFrom({"cdn.x", "cdn.y"}),
       "This app runs code from outside sites that would get the same access: cdn.x, cdn.y."},
      {Request::serviceCallerBody("notes.html", "search", "Find notes.."),
       "notes.html wants to use your \u201csearch\u201d background service (Find notes.). Fernwick remembers your "
       "choice, and you can change it anytime in Settings \u203a Apps."},
      {Request::serviceCallerBody("notes.html", "search", "."),
       "notes.html wants to use your \u201csearch\u201d background service. Fernwick remembers your choice, and you "
       "can change it anytime in Settings \u203a Apps."},
      {Request::keepTitle("Board", "~/Notes"), Request::keepFileTitle("Board", "~/Notes")},
      {Request::keepFileTitle("Board", "~/Notes"), "Let Board keep using ~/Notes?"},
      {Request::fullAccessWarning("Board"),
       "Board wasn't made on this computer. Full access lets it run any command and read, change or delete any file you "
       "can reach."},
      {Request::codeChangeCovers({}), ""},
      {Request::codeChangeAdded({"ai", "service:mail", "Ai"}),
       "It now also asks for: Ask AI, \u201cmail\u201d, Ai."},
      {Request::codeChangeRemoved({"files"}), "It no longer asks for: picked folders and files."},
      {Request::codeChangeCovers({"full-access", "menu-bar"}),
       "This answer covers: full access to commands and files, tray and background."},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(RequestTexts, CodeChangeCountsJoinUpToThreeParts) {
  struct Case {
    int64_t scripts, handlers, other;
    std::string want;
  };
  const Case cases[] = {
      {1, 2, 1, "1 script, 2 event handlers, and 1 other code part changed."},
      {0, 0, 0, ""},
      {-1, -5, 0, ""},
      {3, 0, 0, "3 scripts changed."},
      {0, 1, 4, "1 event handler and 4 other code parts changed."},
      {2, 0, 1, "2 scripts and 1 other code part changed."},
  };
  for (const Case& c : cases) EXPECT_EQ(Request::codeChangeCounts(c.scripts, c.handlers, c.other), c.want);
}

TEST(RequestTexts, KeyedTextsFallBackWhenNothingMatches) {
  EXPECT_EQ(Request::detailText(""), std::nullopt);
  EXPECT_EQ(Request::detailText("just-arrived"), "It changed a moment ago.");
  EXPECT_EQ(Request::detailText("unknown-code"), "unknown-code");
  EXPECT_EQ(Request::detailText("In-temp"), "In-temp");
  EXPECT_EQ(Request::folderLine("~/bin", ""), "~/bin");
  EXPECT_EQ(Request::folderLine("~/bin", "odd"), "~/bin \u00b7 odd");
  EXPECT_EQ(Request::folderLine("~/bin", "in-downloads"),
            "~/bin \u00b7 It's in Downloads, where files from the internet land.");

  EXPECT_EQ(Request::aiReadFinding("tracks", "t.io", 42),
            "This HTML file may tell t.io when and how you use it, on line 42.");
  EXPECT_EQ(Request::aiReadFinding("runsCommands", "c.io", 7),
            "This HTML file may take commands from c.io and run them on this computer, on line 7.");
  EXPECT_EQ(Request::aiReadFinding("SendsData", "t.io", 1), std::nullopt);

  EXPECT_EQ(Power::name("service:"), "\u201c\u201d");
  EXPECT_EQ(Power::name("AI"), "AI");
  EXPECT_EQ(Power::name("camera"), "camera");
  EXPECT_EQ(powerName("service:mail"), "\u201cmail\u201d");

  EXPECT_EQ(Request::smallPowerTitle("shortcuts", "Board", "\u2318K"), "Let Board use the shortcut \u2318K?");
  EXPECT_EQ(Request::smallPowerTitle("camera", "Board", "the camera"), "Let Board keep using the camera?");
  EXPECT_EQ(Request::smallPowerBody("camera", "Board", "the camera", true),
            Request::keepBody("Board", "the camera"));
  EXPECT_NE(Request::smallPowerBody("menu-bar", "Board", "", true),
            Request::smallPowerBody("menu-bar", "Board", "", false));
  EXPECT_EQ(Request::smallPowerBody("menu-bar", "Board", "x", false),
            Request::smallPowerBody("menu-bar", "Board", "y", false));
  EXPECT_EQ(Request::smallPowerBody("menu-bar", "Board", "", false),
            "Board will show its own menu in the tray while its window is open. You can turn this off "
            "anytime in Settings \u203a Apps.");

  const std::pair<std::pair<std::string_view, std::string_view>, std::string_view> fixes[] = {
      {{"pin", "http"}, "Will be pinned with its hash"},
      {{"copy", ""}, "Will be copied into the file"},
      {{"cannot", "too-large"}, "Can't fix here: larger than 5 MB"},
      {{"cannot", "not-yours"}, "Can't fix here: not your file"},
      {{"cannot", "other"}, "Can't fix this script automatically"},
      {{"Pin", ""}, "Can't fix this script automatically"},
  };
  for (const auto& [in, want] : fixes) EXPECT_EQ(Request::scriptFixStatus(in.first, in.second), want);
}

}  // namespace
}  // namespace fernwick::app::strings
