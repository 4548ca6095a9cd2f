#include "core/apps/window_powers/checks.h"

#include <cmath>

#include "core/apps/shortcuts/accelerator.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::windowpowers {
namespace {

constexpr std::string_view kMenuText =
    "This menu has more than 24 items, a label longer than 60 characters, or a reserved shortcut (Ctrl+Q, Ctrl+W, "
    "Ctrl+H, Ctrl+M), so shorten the menu or remove that shortcut.";
constexpr std::string_view kShortcutText =
    "Fernwick refused this shortcut because it does not hold two of Ctrl, Alt and Shift (Ctrl with only one key, "
    "like Ctrl+C, is not enough), or uses a shortcut this computer keeps for itself (Ctrl+Alt with F1 to F12), so "
    "choose another combination.";

bool Blank(std::string_view s) { return base::TrimSpace(s).empty(); }

bool IDOK(std::string_view id) { return !id.empty() && id.size() <= kMaxItemID; }

bool SideOK(const std::optional<double>& v) {
  return !v || (std::isfinite(*v) && *v >= kMinWindowSide && *v <= kMaxWindowSide);
}

bool FiniteOK(const std::optional<double>& v) { return !v || std::isfinite(*v); }

bool NoteOK(const SmallArgs& a) {
  if (!a.title || Blank(*a.title) || base::RuneCount(*a.title) > kMaxNoteTitle) return false;
  if (a.body && base::RuneCount(*a.body) > kMaxNoteBody) return false;
  return !a.tag || base::RuneCount(*a.tag) <= kMaxNoteTag;
}

bool BarOK(const SmallArgs& a) {
  if (a.title && base::RuneCount(*a.title) > kMaxBarTitle) return false;
  if (a.tooltip && base::RuneCount(*a.tooltip) > kMaxBarTooltip) return false;
  return a.menu.size() <= kMaxMenuItems && MenuItemsOK(a.menu);
}

ArgsRefusal Invalid(std::string message = "") { return {"invalid", std::move(message)}; }

}  // namespace

std::string MenuMessage() { return std::string(kMenuText); }
std::string ShortcutMessage() { return std::string(kShortcutText); }

bool WindowArgsOK(std::string_view method, std::string_view raw_args) {
  auto a = DecodeWindowArgs(raw_args);
  if (!a) return false;
  if (method == "setBadge") return !a->text || a->text->size() <= kMaxBadgeBytes;
  if (method == "setTitle") return !a->title || base::TrimSpace(*a->title).size() <= kMaxTitleBytes;
  if (method == "setBounds") {
    return FiniteOK(a->x) && FiniteOK(a->y) && SideOK(a->width) && SideOK(a->height);
  }
  return true;
}

bool MenuItemsOK(const std::vector<MenuItemArgs>& items) {
  for (const MenuItemArgs& item : items) {
    if (!IDOK(item.id) || Blank(item.label) || base::RuneCount(item.label) > kMaxMenuLabel) return false;
    if (item.accelerator.empty()) continue;
    auto acc = pageapps::ParseAccelerator(item.accelerator);
    if (!acc || !acc->MenuAllowedOn(kSystem)) return false;
  }
  return true;
}

bool SetMenuOK(std::string_view raw_args) {
  auto sections = DecodeMenu(raw_args);
  if (!sections || sections->size() > kMaxMenuSections) return false;
  size_t items = 0;
  for (const MenuSection& s : *sections) {
    if (base::RuneCount(s.label) > kMaxMenuLabel || !MenuItemsOK(s.items)) return false;
    items += s.items.size();
  }
  return items <= kMaxMenuItems;
}

std::variant<PowerRequest, ArgsRefusal> ParseSmall(std::string_view power, std::string_view method,
                                                   std::string_view raw_args) {
  auto a = DecodeSmallArgs(raw_args);
  if (!a) return Invalid();
  const std::string call = std::string(power) + "." + std::string(method);
  PowerRequest req;
  if (call == "menu-bar.set") {
    if (!BarOK(*a)) return Invalid(MenuMessage());
    req.power = "menu-bar";
    req.keep_running = a->keep_running;
  } else if (call == "menu-bar.remove" || call == "shortcuts.unregisterAll") {
  } else if (call == "always-on-top.set") {
    if (a->on) req.power = "always-on-top";
  } else if (call == "clipboard.readText") {
    req.power = "clipboard-read";
  } else if (call == "clipboard.writeText") {
    if (!a->text) return Invalid();
    req.power = "clipboard";
  } else if (call == "notifications.show") {
    if (!NoteOK(*a)) return Invalid();
    req.power = "notifications";
  } else if (call == "shortcuts.register") {
    auto acc = pageapps::ParseAccelerator(a->accelerator);
    if (!acc || !acc->GlobalAllowedOn(kSystem)) return Invalid(ShortcutMessage());
    req.power = "shortcuts";
    req.scope = acc->String();
    req.label = acc->Label();
  } else if (call == "shortcuts.unregister") {
    if (!IDOK(a->id)) return Invalid();
  } else {
    return Invalid();
  }
  return req;
}

}  // namespace fernwick::windowpowers
