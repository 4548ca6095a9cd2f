// HotKeys: shortcuts held system-wide on an X display, as grabs of their key
// on the root window, each under every Num Lock and Caps Lock variant of its
// modifiers. A grab another client (or the desktop) holds already is
// refused. Presses come back as the number the grab was made with, on the
// main thread. Only under X: elsewhere (Wayland) there is none.
#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/apphost/key_grab.h"

struct xcb_connection_t;

namespace fernwick::apphost {

class HotKeys : public QAbstractNativeEventFilter {
 public:
  // The display's hot keys; none when the application does not run on X.
  // pressed gets the number of a grab whose key was pressed.
  static std::unique_ptr<HotKeys> OnDisplay(std::function<void(uint32_t)> pressed);
  ~HotKeys() override;

  // Grabs the key under number n: false when the key has no key code here
  // or the display refused one of its variants (then none is kept).
  bool Grab(uint32_t n, const KeyGrab& key);
  // Lets the grab under n go (nothing when there is none).
  void Release(uint32_t n);

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  HotKeys(xcb_connection_t* conn, uint32_t root, std::function<void(uint32_t)> pressed);
  // The key codes that give keysym, from the keyboard's mapping.
  std::vector<uint8_t> CodesOf(uint32_t keysym);
  void Ungrab(uint8_t code, uint16_t modifiers);

  struct Held {
    uint8_t code;
    uint16_t modifiers;
  };
  xcb_connection_t* conn_;
  uint32_t root_;
  uint16_t num_lock_ = 0;
  std::function<void(uint32_t)> pressed_;
  std::map<uint32_t, Held> held_;
};

}  // namespace fernwick::apphost
