// Compact JSON text of a JSON object, byte for byte as
// QJsonDocument::toJson(QJsonDocument::Compact) writes it, made faster for
// long texts: a text with nothing to escape and no surrogate goes over as
// one UTF-8 conversion instead of character by character. Arrays, numbers and texts
// that need escapes are written by Qt itself.
#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace fernwick::apphost {

QByteArray CompactJson(const QJsonObject& o);

}  // namespace fernwick::apphost
