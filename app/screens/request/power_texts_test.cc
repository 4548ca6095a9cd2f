#include "app/screens/request/power_texts.h"

#include <gtest/gtest.h>

namespace fernwick::app::screens {
namespace {

using model::ProgramRequest;

TEST(PowerTexts, TitleAndBodyByPowerKeyAppAndTarget) {
  struct Case {
    const char* name;
    std::optional<std::string> power, target, action;
    std::string detail, document, title, body;
  };
  const std::string keep = " again without asking. You can remove it anytime in Settings \u203a Apps.";
  const std::vector<Case> cases = {
      {"the hourly limit", "ai-hourly", std::nullopt, std::nullopt, "Notes", "",
       "Notes has asked AI 60 times in the last hour. Let it keep asking today?",
       "Each Ask AI request runs your AI agent and uses your AI plan. Keep Asking Today removes the hourly limit for "
       "this HTML file app until midnight. Not Now makes the app wait until it is under 60 in an hour again. Never "
       "for This App keeps the 60 an hour limit for good and never asks about it again, while Ask AI stays on."},
      {"a key in capitals is not known: the keep texts, no target", "Notifications", std::nullopt, std::nullopt,
       "Notes", "", "Let Notes keep using ?", "Next time you open Notes, it can use " + keep},
      {"the tray kept running", "menu-bar", std::nullopt, "keep-running", "Notes", "",
       "Let Notes add an item to the tray?",
       "Notes will show its own menu in the tray and keep running after you close its window. You can quit it from "
       "that menu or turn this off in Settings \u203a Apps."},
      {"the tray while open", "menu-bar", std::nullopt, "close", "Notes", "", "Let Notes add an item to the tray?",
       "Notes will show its own menu in the tray while its window is open. You can turn this off anytime in "
       "Settings \u203a Apps."},
      {"a shortcut, its keys as written", "shortcuts", "Ctrl+Alt+K", std::nullopt, "Notes", "",
       "Let Notes use the shortcut Ctrl+Alt+K?",
       "Pressing Ctrl+Alt+K triggers Notes even when another app is in front. You can remove this shortcut anytime "
       "in Settings \u203a Apps."},
      {"no app name: the file's", "notifications", std::nullopt, std::nullopt, "", "~/w/t.fernwick",
       "Let t.fernwick show notifications?",
       "t.fernwick can show alerts on this computer while it runs. You can turn this off anytime in Settings \u203a "
       "Apps."},
      {"no name and no file", "clipboard", std::nullopt, std::nullopt, " ", "",
       "Let HTML file app copy to the clipboard?",
       "HTML file app can copy text to your clipboard, replacing what you copied last, without reading what is there "
       "now. You can remove this anytime in Settings \u203a Apps."},
      {"a kept file, its name cleaned", "files-keep", "Notes\u202e\tdraft ", std::nullopt, "Focus", "",
       "Let Focus keep using Notes draft?", "Next time you open Focus, it can use Notes draft" + keep},
      {"no power at all", std::nullopt, "Notes", std::nullopt, "Focus", "", "Let Focus keep using Notes?",
       "Next time you open Focus, it can use Notes" + keep},
      {"an empty power", "", "Notes", std::nullopt, "Focus", "", "Let Focus keep using Notes?",
       "Next time you open Focus, it can use Notes" + keep},
  };
  for (const Case& c : cases) {
    ProgramRequest r;
    r.id = "r";
    r.kind = ProgramRequest::Kind::appPower;
    r.document = c.document;
    r.detail = c.detail;
    r.power = c.power;
    r.target = c.target;
    r.action = c.action;
    EXPECT_EQ(RequestBody::powerTitle(r), c.title) << c.name;
    EXPECT_EQ(RequestBody::powerBody(r), c.body) << c.name;
  }
}

}  // namespace
}  // namespace fernwick::app::screens
