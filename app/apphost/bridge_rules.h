// The page bridge's checks of a page's message, as pure functions: the
// shapes of a call's id, power and method (whole texts; a value that is not
// a text fails), the byte limit of its encoded args, the call key made from
// the page load number and the page's id, the origin of a frame's address,
// and an address without its fragment.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <cstddef>

namespace fernwick::apphost {

// How many of the page's calls may be in flight at once.
inline constexpr int kMaxCallsInFlight = 8;

// "^[A-Za-z0-9_-]{1,24}$".
bool IdShape(const QJsonValue& v);
// "^(?:[a-z][a-z-]{0,31}|service:[a-z][a-z0-9-]{1,30}[a-z0-9])$".
bool PowerShape(const QJsonValue& v);
// "^[A-Za-z]{1,32}$".
bool MethodShape(const QJsonValue& v);

// The most bytes a call's args may encode to as compact JSON: 4 MiB and
// 64 KiB for "invoke" of a "service:" power, 22 MiB for writeBytes and
// writeText of any power and for ai.ask, 1 MiB otherwise.
size_t ArgsLimit(const QString& power, const QString& method);

// "<load>.<id>".
QString CallKey(long long load, const QString& id);

// scheme "://" host, and ":" port unless the address has none or the
// scheme's default; empty for an address without scheme or host.
QString OriginOf(const QUrl& url);

// url without its fragment.
QUrl WithoutFragment(const QUrl& url);

}  // namespace fernwick::apphost
