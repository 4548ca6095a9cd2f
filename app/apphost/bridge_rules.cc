#include "app/apphost/bridge_rules.h"

namespace fernwick::apphost {

namespace {

bool Lower(QChar c) { return c >= u'a' && c <= u'z'; }
bool Letter(QChar c) { return Lower(c) || (c >= u'A' && c <= u'Z'); }
bool Digit(QChar c) { return c >= u'0' && c <= u'9'; }

template <class Fits>
bool All(QStringView s, Fits fits) {
  for (QChar c : s)
    if (!fits(c)) return false;
  return true;
}

}  // namespace

bool IdShape(const QJsonValue& v) {
  if (!v.isString()) return false;
  const QString s = v.toString();
  return !s.isEmpty() && s.size() <= 24 &&
         All(s, [](QChar c) { return Letter(c) || Digit(c) || c == u'_' || c == u'-'; });
}

bool PowerShape(const QJsonValue& v) {
  if (!v.isString()) return false;
  const QString s = v.toString();
  static const QString kService = QStringLiteral("service:");
  if (s.startsWith(kService)) {
    const QStringView name = QStringView(s).mid(kService.size());
    return name.size() >= 3 && name.size() <= 32 && Lower(name.front()) &&
           (Lower(name.back()) || Digit(name.back())) &&
           All(name, [](QChar c) { return Lower(c) || Digit(c) || c == u'-'; });
  }
  return !s.isEmpty() && s.size() <= 32 && Lower(s.front()) && All(s, [](QChar c) { return Lower(c) || c == u'-'; });
}

bool MethodShape(const QJsonValue& v) {
  if (!v.isString()) return false;
  const QString s = v.toString();
  return !s.isEmpty() && s.size() <= 32 && All(s, Letter);
}

size_t ArgsLimit(const QString& power, const QString& method) {
  if (power.startsWith(QStringLiteral("service:")) && method == QStringLiteral("invoke")) return 4259840;
  if (method == QStringLiteral("writeBytes") || method == QStringLiteral("writeText") ||
      (power == QStringLiteral("ai") && method == QStringLiteral("ask")))
    return 23068672;
  return 1048576;
}

QString CallKey(long long load, const QString& id) { return QString::number(load) + u'.' + id; }

QString OriginOf(const QUrl& url) {
  if (url.scheme().isEmpty() || url.host().isEmpty()) return {};
  QString origin = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
  const int port = url.port();
  const int fallback = url.scheme() == QStringLiteral("https") ? 443 : url.scheme() == QStringLiteral("http") ? 80 : -1;
  if (port > 0 && port != fallback) origin += u':' + QString::number(port);
  return origin;
}

QUrl WithoutFragment(const QUrl& url) { return url.adjusted(QUrl::RemoveFragment); }

}  // namespace fernwick::apphost
