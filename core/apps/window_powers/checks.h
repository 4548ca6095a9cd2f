// The limits of window methods and small powers, and what a small-power
// method asks of the power check. Shortcuts are judged for kSystem; sizes of
// ids, the badge and the title count bytes, other lengths count characters
// (code points).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/apps/window_powers/call_args.h"

namespace fernwick::windowpowers {

// The system shortcuts and texts are judged for.
inline constexpr std::string_view kSystem = "linux";

inline constexpr size_t kMaxBadgeBytes = 8;
inline constexpr size_t kMaxTitleBytes = 200;
inline constexpr double kMinWindowSide = 100, kMaxWindowSide = 20000;
inline constexpr size_t kMaxMenuSections = 4;
inline constexpr size_t kMaxMenuItems = 24;
inline constexpr size_t kMaxMenuLabel = 60;  // characters, of a section or an item
inline constexpr size_t kMaxItemID = 64;     // bytes
inline constexpr size_t kMaxBarTitle = 30, kMaxBarTooltip = 120;
inline constexpr size_t kMaxNoteTitle = 200, kMaxNoteBody = 2000, kMaxNoteTag = 100;

// The refusal texts of a bad menu and a bad global shortcut, worded for
// kSystem.
std::string MenuMessage();
std::string ShortcutMessage();

// Whether the arguments of the window method keep its limits ("focus",
// "getBounds", "setBadge", "setTitle", "setBounds"; bad JSON never does).
bool WindowArgsOK(std::string_view method, std::string_view raw_args);
// Whether raw setMenu arguments make a menu within the limits (empty ones
// are an empty menu).
bool SetMenuOK(std::string_view raw_args);
// Whether every item keeps the item limits.
bool MenuItemsOK(const std::vector<MenuItemArgs>& items);

// What a small-power method hands to the power check.
struct PowerRequest {
  std::string power;  // "" when the method needs no grant
  std::string scope;
  std::string label;  // shown in the question
  std::optional<bool> keep_running;  // menu-bar.set's keepRunning when given
};
// A refusal of the arguments: the code and its own message ("" for the
// code's standard text).
struct ArgsRefusal {
  std::string code;
  std::string message;
};
// The request of "power.method" with these arguments, or its refusal.
std::variant<PowerRequest, ArgsRefusal> ParseSmall(std::string_view power, std::string_view method,
                                                   std::string_view raw_args);

}  // namespace fernwick::windowpowers
