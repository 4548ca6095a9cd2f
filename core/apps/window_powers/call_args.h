// The arguments of a window call read as the window sends them: empty text
// or `null` means none; otherwise one JSON object whose known members are
// read by name without regard to ASCII case (the last of repeated keys
// counts), with `null` standing for a member left out. A member of the
// wrong type makes the whole arguments bad; unknown members are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/value.h"

namespace fernwick::windowpowers {

// One item of an app menu or a menu-bar item's menu.
struct MenuItemArgs {
  std::string id, label, accelerator;
};

// What the window methods read.
struct WindowArgs {
  std::optional<std::string> title, text;
  std::optional<double> x, y, width, height;
};

// One section of an app menu.
struct MenuSection {
  std::string label;
  std::vector<MenuItemArgs> items;
};

// What the small-power methods read.
struct SmallArgs {
  std::optional<std::string> title, body, tag, text, tooltip;
  std::string accelerator, id;
  std::vector<MenuItemArgs> menu;
  std::optional<bool> keep_running;
  bool on = false;
};

// The parsed object, none for empty arguments, or a failure (not JSON, not
// an object).
struct ArgsObject {
  bool ok = true;
  std::optional<json::Value> object;
};
ArgsObject ReadArgs(std::string_view raw);

// The shapes above; none when the arguments are bad.
std::optional<WindowArgs> DecodeWindowArgs(std::string_view raw);
std::optional<std::vector<MenuSection>> DecodeMenu(std::string_view raw);
std::optional<SmallArgs> DecodeSmallArgs(std::string_view raw);

}  // namespace fernwick::windowpowers
