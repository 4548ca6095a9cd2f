#include "app/apphost/key_grab.h"

#include <cstdlib>

namespace fernwick::apphost {

namespace {

constexpr uint32_t kF1 = 0xffbe;

uint32_t Keysym(const std::string& key) {
  if (key == "Space") return 0x20;
  if (key == "Return") return 0xff0d;
  if (key == "Escape") return 0xff1b;
  if (key == "Left") return 0xff51;
  if (key == "Up") return 0xff52;
  if (key == "Right") return 0xff53;
  if (key == "Down") return 0xff54;
  if (key.size() >= 2 && key[0] == 'F') return kF1 + static_cast<uint32_t>(std::atoi(key.c_str() + 1)) - 1;
  if (key.size() != 1) return 0;
  const char c = key[0];
  // Latin-1 keysyms are the characters themselves; letters are the lower
  // case ones.
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A' + 'a');
  return static_cast<uint8_t>(c);
}

}  // namespace

KeyGrab GrabOf(const pageapps::Accelerator& a) {
  KeyGrab g{Keysym(a.key), 0};
  if (a.control || a.command) g.modifiers |= kControlMask;
  if (a.control && a.command) g.modifiers |= kSuperMask;
  if (a.option) g.modifiers |= kAltMask;
  if (a.shift) g.modifiers |= kShiftMask;
  return g;
}

std::vector<uint16_t> LockVariants(uint16_t modifiers, uint16_t num_lock) {
  std::vector<uint16_t> out{modifiers, static_cast<uint16_t>(modifiers | kLockMask)};
  if (num_lock != 0 && num_lock != kLockMask) {
    out.push_back(modifiers | num_lock);
    out.push_back(modifiers | num_lock | kLockMask);
  }
  return out;
}

QString MenuSequence(const pageapps::Accelerator& a) {
  QString out;
  if (a.control || a.command) out += QStringLiteral("Ctrl+");
  if (a.control && a.command) out += QStringLiteral("Meta+");
  if (a.option) out += QStringLiteral("Alt+");
  if (a.shift) out += QStringLiteral("Shift+");
  if (a.key == "Escape") return out + QStringLiteral("Esc");
  return out + QString::fromStdString(a.key);
}

}  // namespace fernwick::apphost
