// Compact JSON text of a JSON object, byte for byte as
// QJsonDocument::toJson(QJsonDocument::Compact) writes it, made faster for
// long texts: a text with nothing to escape and no surrogate goes over as
// one UTF-8 conversion instead of character by character. Arrays, numbers and texts
// that need escapes are written by Qt itself.
#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <cstddef>
#include <string_view>

namespace fernwick::apphost {

QByteArray CompactJson(const QJsonObject& o);

// The length of the object or array that text begins with, its texts
// skipped whole (a quote after an even number of backslashes ends one);
// 0 when text begins with neither or ends first. Only the nesting is
// looked at, not whether the rest is JSON.
size_t NestedLength(std::string_view text);

}  // namespace fernwick::apphost
