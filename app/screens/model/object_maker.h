// ObjectMaker: JSON values as values of one QML engine, as qmlValue makes
// them, but each set of object keys is made into the engine's strings once
// and kept: an object is assembled from those keys and an array of its
// values, so that a record converted again makes no key strings. (The
// engine collects its garbage by the bytes of the strings made, so a
// screen that converts a few records per snapshot collects far less
// often.) Lives no longer than its engine.
#pragma once

#include <QJSValue>

#include <string>
#include <unordered_map>

#include "lib/json/value.h"

class QJSEngine;

namespace fernwick::app::screens {

class ObjectMaker {
 public:
  explicit ObjectMaker(QJSEngine& engine);
  ~ObjectMaker();
  ObjectMaker(const ObjectMaker&) = delete;
  ObjectMaker& operator=(const ObjectMaker&) = delete;

  QJSEngine& engine() const { return engine_; }
  // value in the engine, the same shape under the same names (qmlValue's).
  QJSValue value(const json::Value& value);
  // The object of shape's keys, in its order, whose values are the array
  // values' elements in the same order.
  QJSValue object(const json::Object& shape, const QJSValue& values);
  // The values of object under shape's keys, in its order, as an array
  // (undefined where it has none).
  QJSValue valuesOf(const QJSValue& object, const json::Object& shape);

 private:
  // shape's keys as an array of the engine's strings, made once.
  QJSValue keysOf(const json::Object& shape);

  QJSEngine& engine_;
  QJSValue build_, pick_;
  std::unordered_map<std::string, QJSValue> keys_;  // by the keys joined
  std::string joined_;                              // scratch
};

}  // namespace fernwick::app::screens
