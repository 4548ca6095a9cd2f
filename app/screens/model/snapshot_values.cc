#include "app/screens/model/snapshot_values.h"

#include <QJSEngine>
#include <QJSValueIterator>

#include <cmath>
#include <string>

#include "app/screens/model/qs.h"

namespace fernwick::app::screens {
namespace {

// Deep enough for any snapshot; a deeper value from a screen is refused.
constexpr int kMaxDepth = 64;

base::Result<json::Value> toJson(const QJSValue& v, int depth) {
  if (depth > kMaxDepth) return base::Fail("screens: the value nests too deep");
  if (v.isNull()) return json::Value(nullptr);
  if (v.isBool()) return json::Value(v.toBool());
  if (v.isString()) return json::Value(v.toString().toStdString());
  if (v.isNumber()) {
    const double d = v.toNumber();
    if (!std::isfinite(d)) return base::Fail("screens: a number that is not finite");
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return json::Value(static_cast<long long>(d));
    return json::Value(d);
  }
  if (v.isArray()) {
    json::Array out;
    const int n = v.property(QStringLiteral("length")).toInt();
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
      auto e = toJson(v.property(static_cast<quint32>(i)), depth + 1);
      if (!e) return e;
      out.push_back(std::move(*e));
    }
    return json::Value(std::move(out));
  }
  if (v.isObject() && !v.isCallable() && !v.isQObject() && !v.isVariant()) {
    json::Object out;
    QJSValueIterator it(v);
    while (it.hasNext()) {
      it.next();
      auto e = toJson(it.value(), depth + 1);
      if (!e) return e;
      out.Set(it.name().toStdString(), std::move(*e));
    }
    return json::Value(std::move(out));
  }
  return base::Fail("screens: a value that is not JSON (" + v.toString().toStdString() + ")");
}

}  // namespace

bool qmlScalar(const json::Value& value, QJSValue* out) {
  switch (value.kind()) {
    case json::Kind::kNull:
      *out = QJSValue(QJSValue::NullValue);
      return true;
    case json::Kind::kBool:
      *out = QJSValue(value.bool_value());
      return true;
    case json::Kind::kNumber:
      *out = QJSValue(value.number().value());
      return true;
    case json::Kind::kString:
      *out = QJSValue(qs(value.string()));
      return true;
    case json::Kind::kArray:
    case json::Kind::kObject:
      break;
  }
  return false;
}

QJSValue qmlValue(QJSEngine& engine, const json::Value& value) {
  if (QJSValue scalar; qmlScalar(value, &scalar)) return scalar;
  if (value.kind() == json::Kind::kArray) {
    const json::Array& a = value.array();
    QJSValue out = engine.newArray(static_cast<uint>(a.size()));
    for (size_t i = 0; i < a.size(); ++i) out.setProperty(static_cast<quint32>(i), qmlValue(engine, a[i]));
    return out;
  }
  QJSValue out = engine.newObject();
  for (const json::Member& m : value.object()) out.setProperty(qs(m.key), qmlValue(engine, m.value));
  return out;
}

base::Result<json::Value> jsonValue(const QJSValue& value) { return toJson(value, 0); }

}  // namespace fernwick::app::screens
