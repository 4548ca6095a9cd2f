// The entries a page gives its menus: the tray item's menu and the page's
// own menus in the window's menu bar. Texts that are too long are cut,
// extra sections and entries are left off, wrong types count as absent, and
// a shortcut a menu may not use (one that does not parse, or the bare
// Ctrl+Q, Ctrl+W, Ctrl+H and Ctrl+M every window keeps) is left off its
// entry.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantList>

#include <cstddef>
#include <vector>

namespace fernwick::apphost {

struct MenuEntry {
  QString label;     // at most 60 characters
  QString id;        // at most 64 characters: what a pick signals
  QString shortcut;  // as a person reads it ("Ctrl+Shift+Q"), or ""
  QString sequence;  // the key sequence it answers to, or ""
  bool enabled = true;
  bool checked = false;
  bool operator==(const MenuEntry&) const = default;
};

struct PageMenu {
  QString label;  // at most 60 characters, trimmed; "Actions" when blank
  std::vector<MenuEntry> entries;
  bool operator==(const PageMenu&) const = default;
};

inline constexpr size_t kMenuEntries = 24;
inline constexpr size_t kPageMenus = 4;

MenuEntry EntryOf(const QJsonObject& entry);
// The entries of the first kMenuEntries members of list that are objects
// (none when list is not a list).
std::vector<MenuEntry> EntriesOf(const QJsonValue& list);
// The menus of the first kPageMenus sections (none when sections is not a
// list; a section that is not an object counts as an empty one).
std::vector<PageMenu> PageMenusOf(const QJsonValue& sections);

// The menus as the window's menu bar draws them: per menu {title, items},
// per entry {name: "page", id, title, key, sequence, enabled, checked}.
QVariantList ForWindow(const std::vector<PageMenu>& menus);

}  // namespace fernwick::apphost
