#include "app/screens/model/object_maker.h"

#include <QJSEngine>

#include "app/screens/model/qs.h"
#include "app/screens/model/snapshot_values.h"

namespace fernwick::app::screens {
namespace {

// The sets of keys kept; past it they start again.
constexpr size_t kKeptShapes = 512;

constexpr const char* kBuild = R"((function(keys, values) {
  const out = {}
  for (let i = 0; i < keys.length; ++i) out[keys[i]] = values[i]
  return out
}))";
constexpr const char* kPick = R"((function(object, keys) {
  const out = new Array(keys.length)
  for (let i = 0; i < keys.length; ++i) out[i] = object[keys[i]]
  return out
}))";

}  // namespace

ObjectMaker::ObjectMaker(QJSEngine& engine)
    : engine_(engine),
      build_(engine.evaluate(QString::fromLatin1(kBuild))),
      pick_(engine.evaluate(QString::fromLatin1(kPick))) {}

ObjectMaker::~ObjectMaker() = default;

QJSValue ObjectMaker::keysOf(const json::Object& shape) {
  joined_.clear();
  for (const json::Member& m : shape) {
    joined_ += m.key;
    joined_ += '\0';
  }
  auto it = keys_.find(joined_);
  if (it != keys_.end()) return it->second;
  if (keys_.size() >= kKeptShapes) keys_.clear();
  QJSValue keys = engine_.newArray(static_cast<uint>(shape.size()));
  quint32 i = 0;
  for (const json::Member& m : shape) keys.setProperty(i++, qs(m.key));
  return keys_.emplace(joined_, keys).first->second;
}

QJSValue ObjectMaker::object(const json::Object& shape, const QJSValue& values) {
  return build_.call({keysOf(shape), values});
}

QJSValue ObjectMaker::valuesOf(const QJSValue& object, const json::Object& shape) {
  return pick_.call({object, keysOf(shape)});
}

QJSValue ObjectMaker::value(const json::Value& value) {
  if (QJSValue scalar; qmlScalar(value, &scalar)) return scalar;
  if (value.kind() == json::Kind::kArray) {
    const json::Array& a = value.array();
    QJSValue out = engine_.newArray(static_cast<uint>(a.size()));
    for (size_t i = 0; i < a.size(); ++i) out.setProperty(static_cast<quint32>(i), this->value(a[i]));
    return out;
  }
  const json::Object& o = value.object();
  QJSValue values = engine_.newArray(static_cast<uint>(o.size()));
  quint32 i = 0;
  for (const json::Member& m : o) values.setProperty(i++, this->value(m.value));
  return object(o, values);
}

}  // namespace fernwick::app::screens
