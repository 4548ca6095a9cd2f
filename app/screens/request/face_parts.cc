#include "app/screens/request/face_parts.h"

#include "app/controls/request_controls.h"

namespace fernwick::app::screens::face {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QVariantMap fileRow(bool warn, const char* tint, const char* symbol, std::string_view title, std::string_view path,
                    std::string_view extra) {
  return {{QStringLiteral("warn"), warn},         {QStringLiteral("tint"), QString::fromLatin1(tint)},
          {QStringLiteral("symbol"), QString::fromLatin1(symbol)}, {QStringLiteral("title"), qs(title)},
          {QStringLiteral("path"), qs(path)},     {QStringLiteral("extra"), qs(extra)}};
}

QVariantList buttons(const model::ProgramRequest& r, bool isSample, std::initializer_list<std::string_view> keys) {
  QVariantList out;
  for (std::string_view key : keys)
    if (auto c = controls::RequestControls::choice(key, r, isSample))
      out.push_back(QVariantMap{{QStringLiteral("answer"), qs(c->answer)},
                                {QStringLiteral("title"), qs(c->title)},
                                {QStringLiteral("large"), c->look == controls::RequestChoice::Look::large}});
  return out;
}

}  // namespace fernwick::app::screens::face
