#include "app/apphost/menu_entries.h"

#include <QJsonArray>
#include <QVariantMap>

#include <optional>

#include "app/apphost/key_grab.h"
#include "app/apphost/page_texts.h"
#include "core/apps/shortcuts/accelerator.h"

namespace fernwick::apphost {

MenuEntry EntryOf(const QJsonObject& entry) {
  MenuEntry e;
  e.label = FirstChars(TextMember(entry, "label"), 60);
  e.id = FirstChars(TextMember(entry, "id"), 64);
  if (const QJsonValue a = entry.value(QStringLiteral("accelerator")); a.isString()) {
    const std::optional<pageapps::Accelerator> combo = pageapps::ParseAccelerator(a.toString().toStdString());
    if (combo && combo->MenuAllowedOn("linux")) {
      e.shortcut = QString::fromStdString(combo->Label());
      e.sequence = MenuSequence(*combo);
    }
  }
  if (const QJsonValue v = entry.value(QStringLiteral("enabled")); v.isBool()) e.enabled = v.toBool();
  e.checked = entry.value(QStringLiteral("checked")).toBool(false);
  return e;
}

std::vector<MenuEntry> EntriesOf(const QJsonValue& list) {
  std::vector<MenuEntry> out;
  const QJsonArray a = list.toArray();
  for (qsizetype i = 0; i < a.size() && i < static_cast<qsizetype>(kMenuEntries); i++)
    if (a.at(i).isObject()) out.push_back(EntryOf(a.at(i).toObject()));
  return out;
}

std::vector<PageMenu> PageMenusOf(const QJsonValue& sections) {
  std::vector<PageMenu> out;
  const QJsonArray a = sections.toArray();
  for (qsizetype i = 0; i < a.size() && i < static_cast<qsizetype>(kPageMenus); i++) {
    const QJsonObject s = a.at(i).toObject();
    PageMenu m;
    m.label = FirstChars(TextMember(s, "label"), 60).trimmed();
    if (m.label.isEmpty()) m.label = QStringLiteral("Actions");
    m.entries = EntriesOf(s.value(QStringLiteral("items")));
    out.push_back(std::move(m));
  }
  return out;
}

QVariantList ForWindow(const std::vector<PageMenu>& menus) {
  QVariantList out;
  for (const PageMenu& m : menus) {
    QVariantList items;
    for (const MenuEntry& e : m.entries)
      items.append(QVariantMap{{"name", "page"}, {"id", e.id}, {"title", e.label}, {"key", e.shortcut},
                               {"sequence", e.sequence}, {"enabled", e.enabled}, {"checked", e.checked}});
    out.append(QVariantMap{{"title", m.label}, {"items", items}});
  }
  return out;
}

}  // namespace fernwick::apphost
