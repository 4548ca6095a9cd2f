#include "app/screens/welcome/welcome_film.h"

#include <QFile>

namespace fernwick::app::screens {

std::optional<std::string> WelcomeFilm() {
  QFile film(QStringLiteral(":/fernwick/welcome/icon-film.html"));
  if (!film.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = film.readAll();
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

}  // namespace fernwick::app::screens
