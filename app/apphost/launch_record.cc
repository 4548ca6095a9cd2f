#include "app/apphost/launch_record.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace fernwick::apphost {

namespace {

// Each reader gives false for a value of the wrong type; absent or null
// leaves the field empty.
bool Text(const QJsonObject& o, const char* key, std::optional<std::string>* out) {
  QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return true;
  if (!v.isString()) return false;
  *out = v.toString().toStdString();
  return true;
}

bool Int(const QJsonObject& o, const char* key, std::optional<int>* out) {
  QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return true;
  if (!v.isDouble()) return false;
  double d = v.toDouble();
  if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return false;
  *out = static_cast<int>(d);
  return true;
}

bool Window(const QJsonObject& o, std::optional<WindowSpec>* out) {
  QJsonValue v = o.value(QLatin1String("window"));
  if (v.isUndefined() || v.isNull()) return true;
  if (!v.isObject()) return false;
  QJsonObject w = v.toObject();
  WindowSpec spec;
  if (!Int(w, "width", &spec.width) || !Int(w, "height", &spec.height) || !Int(w, "minWidth", &spec.min_width) ||
      !Int(w, "minHeight", &spec.min_height))
    return false;
  QJsonValue r = w.value(QLatin1String("resizable"));
  if (!r.isUndefined() && !r.isNull()) {
    if (!r.isBool()) return false;
    spec.resizable = r.toBool();
  }
  *out = spec;
  return true;
}

bool Reach(const QJsonObject& o, std::optional<std::vector<std::string>>* out) {
  QJsonValue v = o.value(QLatin1String("reach"));
  if (v.isUndefined() || v.isNull()) return true;
  if (!v.isArray()) return false;
  std::vector<std::string> list;
  for (const QJsonValue& item : v.toArray()) {
    if (!item.isString()) return false;
    list.push_back(item.toString().toStdString());
  }
  *out = std::move(list);
  return true;
}

// The object of a line and its text `type`.
std::optional<std::pair<QJsonObject, std::string>> Typed(std::string_view line) {
  QJsonParseError err{};
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  QJsonObject o = doc.object();
  QJsonValue type = o.value(QLatin1String("type"));
  if (!type.isString()) return std::nullopt;
  return std::pair{o, type.toString().toStdString()};
}

}  // namespace

std::optional<Launch> DecodeLaunch(std::string_view line) {
  auto typed = Typed(line);
  if (!typed) return std::nullopt;
  const QJsonObject& o = typed->first;
  Launch l;
  l.type = typed->second;
  if (!Text(o, "url", &l.url) || !Text(o, "origin", &l.origin) || !Text(o, "path", &l.path) ||
      !Text(o, "title", &l.title) || !Text(o, "code", &l.code) || !Window(o, &l.window) ||
      !Text(o, "worker", &l.worker) || !Text(o, "owner", &l.owner) || !Text(o, "address", &l.address) ||
      !Reach(o, &l.reach) || !Text(o, "windowKey", &l.window_key))
    return std::nullopt;
  return l;
}

std::optional<Incoming> DecodeIncoming(std::string_view line) {
  auto typed = Typed(line);
  if (!typed) return std::nullopt;
  const QJsonObject& o = typed->first;
  Incoming in;
  in.type = typed->second;
  if (!Text(o, "name", &in.name) || !Text(o, "code", &in.code) || !Text(o, "path", &in.path) ||
      !Text(o, "url", &in.url) || !Text(o, "file", &in.file))
    return std::nullopt;
  return in;
}

std::string EncodeOutgoing(const Outgoing& o) {
  // Keys in this order, as QJsonObject would sort them otherwise.
  auto quoted = [](const std::string& s) {
    QJsonArray a{QString::fromStdString(s)};
    QByteArray b = QJsonDocument(a).toJson(QJsonDocument::Compact);
    return b.mid(1, b.size() - 2).toStdString();
  };
  std::string out = "{\"type\":" + quoted(o.type);
  if (o.path) out += ",\"path\":" + quoted(*o.path);
  if (o.ok) out += std::string(",\"ok\":") + (*o.ok ? "true" : "false");
  return out + "}";
}

}  // namespace fernwick::apphost
