#include "app/apphost/page_texts.h"

#include <QJsonValue>

namespace fernwick::apphost {

QString TextMember(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isString() ? v.toString() : QString();
}

QString FirstChars(const QString& text, qsizetype n) {
  qsizetype units = 0;
  for (qsizetype chars = 0; units < text.size() && chars < n; chars++)
    units += text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate() ? 2 : 1;
  return text.left(units);
}

}  // namespace fernwick::apphost
