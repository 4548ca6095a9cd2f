// The texts a page hands the window in its calls' arguments: a member's
// text, and the first characters of a text, a character being a code point
// (a surrogate pair counts once, a lone surrogate once too).
#pragma once

#include <QJsonObject>
#include <QString>

namespace fernwick::apphost {

// The member key of o when it is a string, else "".
QString TextMember(const QJsonObject& o, const char* key);

// The first n characters of text.
QString FirstChars(const QString& text, qsizetype n);

}  // namespace fernwick::apphost
