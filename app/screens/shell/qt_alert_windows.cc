#include "app/screens/shell/qt_alert_windows.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>

#include "app/screens/shell/alert_samples.h"
#include "app/tessel/color_scheme.h"
#include "app/tessel/engine_setup.h"

namespace fernwick::app::screens {

QtAlertWindows::QtAlertWindows(std::optional<bool> dark, QObject* parent) : QObject(parent), dark_(dark) {}

QtAlertWindows::~QtAlertWindows() {
  delete current_.data();
}

QQmlEngine& QtAlertWindows::engine() {
  if (!engine_) {
    engine_ = std::make_unique<QQmlEngine>();
    tessel::installTessel(*engine_);
  }
  return *engine_;
}

void QtAlertWindows::show(const alerts::Alert& alert, std::function<void(int)> answered) {
  QQmlComponent component(&engine(), QUrl(QStringLiteral("qrc:/qt/qml/Fernwick/Shell/AppAlert.qml")));
  auto* window = qobject_cast<QQuickWindow*>(component.create());
  if (!window) {
    std::fprintf(stderr, "Fernwick: cannot show the alert \"%s\": %s\n", alert.title.c_str(),
                 component.errorString().toStdString().c_str());
    return answered(alerts::kAlertClosed);
  }
  if (dark_) {
    const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme");
    if (auto* scheme = id < 0 ? nullptr : engine_->singletonInstance<tessel::TesselScheme*>(id)) scheme->setDark(*dark_);
  }
  const QVariantMap value = AlertValue(alert);
  window->setProperty("alertTitle", value.value(QStringLiteral("title")));
  window->setProperty("message", value.value(QStringLiteral("message")));
  window->setProperty("buttons", value.value(QStringLiteral("buttons")));
  current_ = window;
  QObject::connect(window, SIGNAL(answered(int)), new AlertAnswer(std::move(answered), window), SLOT(take(int)));
  if (alert.closesAfter) {
    // Qt's event loop is the one loop that runs while the alert is up.
    QTimer::singleShot(static_cast<int>(*alert.closesAfter * 1000), Qt::PreciseTimer, window,
                       [window] { QMetaObject::invokeMethod(window, "answer", Q_ARG(QVariant, QVariant(-1))); });
  }
  window->show();
  window->raise();
  window->requestActivate();
}

void AlertAnswer::take(int response) {
  auto* window = qobject_cast<QWindow*>(parent());
  if (window) {
    window->hide();
    window->deleteLater();
  }
  if (auto answered = std::exchange(answered_, {})) answered(response);
}

}  // namespace fernwick::app::screens
