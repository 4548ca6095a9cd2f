// The X11 side of the shortcuts an app's page registers system-wide and of
// the shortcuts of its own menus: a shortcut's key as an X keysym with the
// modifier mask it is grabbed with (Ctrl for the command modifier, Super
// beside it when Control is held as well, Alt for Option), the masks a grab
// is repeated under so that Num Lock and Caps Lock do not hide it, and the
// key sequence a menu entry answers to.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "core/apps/shortcuts/accelerator.h"

namespace fernwick::apphost {

// X's modifier masks.
inline constexpr uint16_t kShiftMask = 1;
inline constexpr uint16_t kLockMask = 2;  // Caps Lock
inline constexpr uint16_t kControlMask = 4;
inline constexpr uint16_t kAltMask = 8;     // Mod1
inline constexpr uint16_t kSuperMask = 64;  // Mod4

struct KeyGrab {
  uint32_t keysym = 0;
  uint16_t modifiers = 0;
  bool operator==(const KeyGrab&) const = default;
};

// The keysym and modifiers of a parsed shortcut (a key of ParseAccelerator's
// table always has a keysym).
KeyGrab GrabOf(const pageapps::Accelerator& a);

// The masks one grab is made under: modifiers alone, with Caps Lock, and,
// when num_lock is not 0 (the mask Num Lock's key sets here), with Num Lock
// and with both.
std::vector<uint16_t> LockVariants(uint16_t modifiers, uint16_t num_lock);

// The key sequence text a menu entry of the page answers to ("Ctrl+Shift+Q",
// "Ctrl+Meta+Return", "Alt+Ctrl+F5").
QString MenuSequence(const pageapps::Accelerator& a);

}  // namespace fernwick::apphost
