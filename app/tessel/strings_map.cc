#include "app/tessel/strings_map.h"

#include <string_view>
#include <vector>

#include "app/strings/setting_texts.h"

namespace fernwick::tessel {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

StringsMap::StringsMap(QObject* parent) : QQmlPropertyMap(this, parent) {
  std::vector<QQmlPropertyMap*> groups;
  for (const app::strings::TextEntry& e : app::strings::AllStaticTexts()) {
    // "A.B.key": walk down the groups A and B, making the ones not met yet.
    QQmlPropertyMap* at = this;
    std::string_view rest = e.name;
    for (size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
      const QString group = qs(rest.substr(0, dot));
      rest.remove_prefix(dot + 1);
      auto* next = qobject_cast<QQmlPropertyMap*>(at->value(group).value<QObject*>());
      if (!next) {
        next = new QQmlPropertyMap(this);
        groups.push_back(next);
        at->insert(group, QVariant::fromValue<QObject*>(next));
      }
      at = next;
    }
    at->insert(qs(rest), qs(e.text));
  }
  for (QQmlPropertyMap* g : groups) g->freeze();
  freeze();
}

}  // namespace fernwick::tessel
