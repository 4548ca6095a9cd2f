#include "app/apphost/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringView>

namespace fernwick::apphost {

namespace {

// Whether s is written as its UTF-8 bytes between quotes: no quote,
// backslash or control character, and no surrogate, paired or not.
bool Plain(QStringView s) {
  for (QChar c : s) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == u'"' || u == u'\\' || (u >= 0xD800 && u <= 0xDFFF)) return false;
  }
  return true;
}

// v as Qt writes it, taken out of an array of its own.
void AppendByQt(QByteArray& out, const QJsonValue& v) {
  const QByteArray one = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  out.append(QByteArrayView(one).sliced(1, one.size() - 2));
}

void AppendText(QByteArray& out, const QString& s) {
  if (!Plain(s)) return AppendByQt(out, QJsonValue(s));
  out.append('"').append(s.toUtf8()).append('"');
}

void AppendObject(QByteArray& out, const QJsonObject& o);

void AppendValue(QByteArray& out, const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Object:
      return AppendObject(out, v.toObject());
    case QJsonValue::String:
      return AppendText(out, v.toString());
    case QJsonValue::Bool:
      out.append(v.toBool() ? "true" : "false");
      return;
    case QJsonValue::Null:
      out.append("null");
      return;
    default:
      return AppendByQt(out, v);
  }
}

void AppendObject(QByteArray& out, const QJsonObject& o) {
  out.append('{');
  bool first = true;
  for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
    if (!first) out.append(',');
    first = false;
    AppendText(out, it.key());
    out.append(':');
    AppendValue(out, it.value());
  }
  out.append('}');
}

}  // namespace

QByteArray CompactJson(const QJsonObject& o) {
  QByteArray out;
  AppendObject(out, o);
  return out;
}

}  // namespace fernwick::apphost
