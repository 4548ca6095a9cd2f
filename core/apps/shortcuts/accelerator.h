// A keyboard shortcut written by a page: modifier words and one key joined
// by "+" ("CmdOrCtrl+Shift+K"). Words are trimmed and compared in lower
// case; the modifiers are ctrl/control, alt/option, shift and
// cmd/command/meta/super/cmdorctrl/commandorcontrol. Keys: space,
// return/enter, escape/esc, the four arrows, - = [ ] ; ' , . / \ `, a-z,
// 0-9 and f1-f12; nothing else ("+" and tab are no keys).
//
// The rules of use keep the shortcuts every app menu relies on (quit,
// close, hide, minimise) and the ones the system keeps for itself away from
// apps. Callers name the system: "darwin", "windows", or any other name
// (this program on Linux passes "linux").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::pageapps {

struct Accelerator {
  bool control = false;
  bool option = false;
  bool shift = false;
  bool command = false;
  std::string key;  // canonical: "Space", "Return", "Escape", "Up", "K", "5", "F12", "/", ...

  // The modifier symbols in the order Control, Option, Shift, Command, then
  // the key's symbol (Return, Escape and the arrows) or its name: the form a
  // shortcut's grant is filed under.
  std::string String() const;
  // The shortcut as a person here reads it: "Ctrl+Shift+K", with Ctrl for
  // the command modifier (Super when Control is held as well), Alt for
  // Option, and the keys by name ("Enter", "Esc", "Left").
  std::string Label() const;

  // Whether the shortcut may be registered system-wide on macOS, and on the
  // named system.
  bool GlobalAllowed() const;
  bool GlobalAllowedOn(std::string_view os) const;
  // Whether the shortcut may be used in an app's own menu on macOS, and on
  // the named system.
  bool MenuAllowed() const;
  bool MenuAllowedOn(std::string_view os) const;

  bool operator==(const Accelerator&) const = default;
};

// The shortcut a text names, or none: an empty text or one longer than 64
// bytes, a piece before the last that is no modifier word, a modifier named
// twice (also through a synonym) and an unknown key do not parse.
std::optional<Accelerator> ParseAccelerator(std::string_view text);

}  // namespace fernwick::pageapps
