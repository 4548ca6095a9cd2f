#include "core/apps/shortcuts/accelerator.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick::pageapps {
namespace {

TEST(ParseAccelerator, ReadsTheSameShortcutWhateverTheSpelling) {
  for (const char* text : {"cmdorctrl+shift+k", " CmdOrCtrl + Shift + K ", "Command+SHIFT+k", "shift+meta+K"}) {
    SCOPED_TRACE(text);
    auto a = ParseAccelerator(text);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, (Accelerator{.shift = true, .command = true, .key = "K"}));
    EXPECT_EQ(a->String(), "\u21E7\u2318K");
    EXPECT_EQ(a->Label(), "Ctrl+Shift+K");
  }
}

TEST(ParseAccelerator, CanonicalTexts) {
  struct Case {
    const char* text;
    const char* canonical;
    const char* label;
  } cases[] = {
      {"alt+ctrl+f12", "\u2303\u2325F12", "Ctrl+Alt+F12"},
      {"cmd+enter", "\u2318\u21A9", "Ctrl+Enter"},
      {"cmd+Return", "\u2318\u21A9", "Ctrl+Enter"},
      {"option+esc", "\u2325\u238B", "Alt+Esc"},
      {"ctrl+left", "\u2303\u2190", "Ctrl+Left"},
      {"super+space", "\u2318Space", "Ctrl+Space"},
      {"ctrl+cmd+shift+k", "\u2303\u21E7\u2318K", "Ctrl+Shift+Super+K"},
      {"K", "K", "K"},
      {"ctrl+/", "\u2303/", "Ctrl+/"},
      {"ctrl+\\", "\u2303\\", "Ctrl+\\"},
      {"ctrl+`", "\u2303`", "Ctrl+`"},
      {"ctrl+7", "\u23037", "Ctrl+7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = ParseAccelerator(c.text);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->String(), c.canonical);
    EXPECT_EQ(a->Label(), c.label);
  }
}

TEST(ParseAccelerator, RefusedTexts) {
  const std::string long_text = "ctrl+" + std::string(59, ' ') + "K";  // 65 bytes, valid but for its length
  ASSERT_EQ(long_text.size(), 65u);
  for (const std::string& text : {std::string(""), std::string("   "), std::string("Ctrl++"), std::string("Ctrl+Tab"),
                                  std::string("ctrl+control+K"), std::string("cmd+meta+K"), std::string("hyper+K"),
                                  std::string("ctrl+"), std::string("ctrl+f13"), std::string("ctrl+f0"),
                                  std::string("ctrl+f01"), std::string("ctrl+kk"), long_text}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseAccelerator(text).has_value());
  }
  const std::string at_limit = "ctrl+" + std::string(58, ' ') + "K";
  ASSERT_EQ(at_limit.size(), 64u);
  EXPECT_TRUE(ParseAccelerator(at_limit).has_value());
}

TEST(Accelerator, WhereEachSystemAllowsAShortcut) {
  struct Case {
    const char* os;
    const char* text;
    bool menu, global;
  } cases[] = {
      {"darwin", "cmd+Q", false, false},
      {"darwin", "cmd+W", false, false},
      {"darwin", "cmd+H", false, false},
      {"darwin", "cmd+M", false, false},
      {"darwin", "cmd+shift+Q", true, false},
      {"darwin", "ctrl+Q", true, true},
      {"darwin", "cmd+K", true, false},
      {"darwin", "cmd+space", true, false},
      {"darwin", "ctrl+option+K", true, true},
      {"darwin", "cmd+shift+K", true, true},
      {"darwin", "cmd+option+escape", true, false},
      {"darwin", "cmd+ctrl+Q", true, false},
      {"darwin", "cmd+ctrl+shift+Q", true, true},
      {"darwin", "shift+K", false, false},
      {"darwin", "option+K", false, true},
      {"darwin", "K", false, false},
      {"windows", "ctrl+f5", true, true},
      {"windows", "ctrl+alt+f5", true, false},
      {"windows", "ctrl+K", true, false},
      {"windows", "ctrl+shift+f5", true, true},
      {"windows", "alt+shift+K", false, true},
      {"windows", "ctrl+W", false, false},
      {"linux", "ctrl+shift+K", true, true},
      {"linux", "ctrl+K", true, false},
      {"linux", "ctrl+Q", false, false},
      {"linux", "ctrl+shift+Q", true, true},
      {"linux", "ctrl+f5", true, false},
      {"linux", "cmd+alt+K", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.os) + " " + c.text);
    auto a = ParseAccelerator(c.text);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->MenuAllowedOn(c.os), c.menu);
    EXPECT_EQ(a->GlobalAllowedOn(c.os), c.global);
    if (std::string(c.os) == "darwin") {
      EXPECT_EQ(a->MenuAllowed(), c.menu);
      EXPECT_EQ(a->GlobalAllowed(), c.global);
    }
  }
}

}  // namespace
}  // namespace fernwick::pageapps
