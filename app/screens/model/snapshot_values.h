// JSON values as values of a QML engine: objects, arrays, texts, numbers,
// true and false and null, each made once, so that a binding reading
// `snapshot.documents.length` reads a JavaScript array and converts nothing.
#pragma once

#include <QJSValue>

#include "lib/json/value.h"

class QJSEngine;

namespace fernwick::app::screens {

// value in engine, the same shape under the same names. Whole numbers
// beyond 2^53 lose precision as JavaScript numbers do.
QJSValue qmlValue(QJSEngine& engine, const json::Value& value);

// The QML value of a null, true or false, number or text into *out; false,
// with *out untouched, for an array or an object (their making is the
// caller's).
bool qmlScalar(const json::Value& value, QJSValue* out);

// A QML value (what a screen passes as an action's arguments) as JSON:
// objects, arrays, texts, numbers (whole ones as integers), true and false
// and null; anything else (a function, undefined, an object of C++) is
// refused with an error starting "screens: ".
base::Result<json::Value> jsonValue(const QJSValue& value);

}  // namespace fernwick::app::screens
