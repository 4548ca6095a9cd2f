#include "app/apphost/key_grab.h"

#include <gtest/gtest.h>

namespace fernwick::apphost {
namespace {

TEST(KeyGrab, ShortcutsBecomeTheirKeysymAndModifiers) {
  struct Case {
    const char* text;
    KeyGrab grab;
    const char* sequence;
  } cases[] = {
      {"Ctrl+Shift+P", {0x70, kControlMask | kShiftMask}, "Ctrl+Shift+P"},
      {"Alt+Shift+K", {0x6b, kAltMask | kShiftMask}, "Alt+Shift+K"},
      {"CmdOrCtrl+Alt+Space", {0x20, kControlMask | kAltMask}, "Ctrl+Alt+Space"},
      // Control beside the command modifier is Super as well.
      {"Cmd+Ctrl+Shift+Enter", {0xff0d, kControlMask | kSuperMask | kShiftMask}, "Ctrl+Meta+Shift+Return"},
      {"Ctrl+Shift+Esc", {0xff1b, kControlMask | kShiftMask}, "Ctrl+Shift+Esc"},
      {"Ctrl+Shift+F1", {0xffbe, kControlMask | kShiftMask}, "Ctrl+Shift+F1"},
      {"Ctrl+Shift+F12", {0xffc9, kControlMask | kShiftMask}, "Ctrl+Shift+F12"},
      {"Ctrl+Alt+Left", {0xff51, kControlMask | kAltMask}, "Ctrl+Alt+Left"},
      {"Ctrl+Alt+Down", {0xff54, kControlMask | kAltMask}, "Ctrl+Alt+Down"},
      {"Ctrl+Shift+/", {0x2f, kControlMask | kShiftMask}, "Ctrl+Shift+/"},
      {"Ctrl+Shift+`", {0x60, kControlMask | kShiftMask}, "Ctrl+Shift+`"},
      {"Ctrl+Shift+\\", {0x5c, kControlMask | kShiftMask}, "Ctrl+Shift+\\"},
      {"Ctrl+Shift+7", {0x37, kControlMask | kShiftMask}, "Ctrl+Shift+7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto a = pageapps::ParseAccelerator(c.text);
    ASSERT_TRUE(a);
    EXPECT_EQ(GrabOf(*a), c.grab);
    EXPECT_EQ(MenuSequence(*a).toStdString(), c.sequence);
  }
}

TEST(KeyGrab, AGrabIsRepeatedUnderNumLockAndCapsLock) {
  EXPECT_EQ(LockVariants(kControlMask | kShiftMask, 16), (std::vector<uint16_t>{5, 7, 21, 23}));
  // A keyboard without Num Lock: Caps Lock alone.
  EXPECT_EQ(LockVariants(kAltMask, 0), (std::vector<uint16_t>{8, 10}));
}

}  // namespace
}  // namespace fernwick::apphost
