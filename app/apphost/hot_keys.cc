#include "app/apphost/hot_keys.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace fernwick::apphost {

namespace {

constexpr uint32_t kNumLockKeysym = 0xff7f;

// The mask of the modifier whose keys include code (0 when none).
uint16_t ModifierOf(xcb_connection_t* conn, const std::vector<uint8_t>& codes) {
  if (codes.empty()) return 0;
  xcb_get_modifier_mapping_reply_t* map = xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr);
  if (map == nullptr) return 0;
  const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map);
  const int per = map->keycodes_per_modifier;
  uint16_t mask = 0;
  for (int m = 0; m < 8 && mask == 0; m++)
    for (int k = 0; k < per; k++)
      for (uint8_t code : codes)
        if (keys[m * per + k] == code) mask = static_cast<uint16_t>(1u << m);
  std::free(map);
  return mask;
}

}  // namespace

std::unique_ptr<HotKeys> HotKeys::OnDisplay(std::function<void(uint32_t)> pressed) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* conn = x11 != nullptr ? x11->connection() : nullptr;
  if (conn == nullptr) return nullptr;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  if (screen == nullptr) return nullptr;
  std::unique_ptr<HotKeys> keys(new HotKeys(conn, screen->root, std::move(pressed)));
  keys->num_lock_ = ModifierOf(conn, keys->CodesOf(kNumLockKeysym));
  app->installNativeEventFilter(keys.get());
  return keys;
}

HotKeys::HotKeys(xcb_connection_t* conn, uint32_t root, std::function<void(uint32_t)> pressed)
    : conn_(conn), root_(root), pressed_(std::move(pressed)) {}

HotKeys::~HotKeys() {
  if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  for (const auto& [n, held] : held_) Ungrab(held.code, held.modifiers);
  xcb_flush(conn_);
}

std::vector<uint8_t> HotKeys::CodesOf(uint32_t keysym) {
  std::vector<uint8_t> out;
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  const uint8_t first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, first, static_cast<uint8_t>(count)), nullptr);
  if (map == nullptr) return out;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int per = map->keysyms_per_keycode;
  for (int c = 0; c < count; c++)
    for (int s = 0; s < per; s++)
      if (syms[c * per + s] == keysym) {
        out.push_back(static_cast<uint8_t>(first + c));
        break;
      }
  std::free(map);
  return out;
}

bool HotKeys::Grab(uint32_t n, const KeyGrab& key) {
  Release(n);
  const std::vector<uint8_t> codes = CodesOf(key.keysym);
  if (codes.empty()) return false;
  const uint8_t code = codes.front();
  std::vector<uint16_t> made;
  bool refused = false;
  for (uint16_t modifiers : LockVariants(key.modifiers, num_lock_)) {
    xcb_generic_error_t* error = xcb_request_check(
        conn_, xcb_grab_key_checked(conn_, 1, root_, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error != nullptr) {
      std::free(error);
      refused = true;
      break;
    }
    made.push_back(modifiers);
  }
  if (refused) {
    for (uint16_t modifiers : made) xcb_ungrab_key(conn_, code, root_, modifiers);
    xcb_flush(conn_);
    return false;
  }
  held_[n] = {code, key.modifiers};
  return true;
}

void HotKeys::Release(uint32_t n) {
  auto it = held_.find(n);
  if (it == held_.end()) return;
  Ungrab(it->second.code, it->second.modifiers);
  held_.erase(it);
  xcb_flush(conn_);
}

void HotKeys::Ungrab(uint8_t code, uint16_t modifiers) {
  for (uint16_t m : LockVariants(modifiers, num_lock_)) xcb_ungrab_key(conn_, code, root_, m);
}

bool HotKeys::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t" || message == nullptr) return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
  auto* press = static_cast<xcb_key_press_event_t*>(message);
  if (press->event != root_) return false;
  const uint16_t modifiers = press->state & static_cast<uint16_t>(kShiftMask | kControlMask | kAltMask | kSuperMask);
  for (const auto& [n, held] : held_) {
    if (held.code != press->detail || held.modifiers != modifiers) continue;
    pressed_(n);
    return true;
  }
  return false;
}

}  // namespace fernwick::apphost
