#include "app/apphost/window_methods.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QJsonValue>
#include <QScreen>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>

#include "app/apphost/method_rules.h"

namespace fernwick::apphost {

namespace {

QRect Primary() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s != nullptr ? s->geometry() : QRect();
}

QJsonObject Ok(QJsonValue value = QJsonValue(QJsonValue::Null)) { return {{"ok", true}, {"value", value}}; }

}  // namespace

std::optional<QJsonObject> WindowMethods::Run(const QString& method, const QJsonObject& args) {
  QWindow* window = hooks_.window ? hooks_.window() : nullptr;
  if (window == nullptr) return std::nullopt;
  if (method == QStringLiteral("setTitle")) {
    window->setTitle(WindowTitle(args, hooks_.app_name));
  } else if (method == QStringLiteral("getBounds")) {
    const Bounds b = PageBounds(window->frameGeometry(), Primary());
    return Ok(QJsonObject{{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}});
  } else if (method == QStringLiteral("setBounds")) {
    SetBounds(window, args);
  } else if (method == QStringLiteral("setBadge")) {
    SetBadge(args);
  } else if (method == QStringLiteral("focus")) {
    Focus(window);
  } else {
    return QJsonObject{{"ok", false}, {"code", "invalid"}};
  }
  return Ok();
}

void WindowMethods::SetBounds(QWindow* window, const QJsonObject& args) {
  const QRect primary = Primary();
  const QRect frame = ScreenFrame(NewBounds(PageBounds(window->frameGeometry(), primary), args), primary);
  const QMargins margins = window->frameMargins();
  const QSize inner(std::max(1, frame.width() - margins.left() - margins.right()),
                    std::max(1, frame.height() - margins.top() - margins.bottom()));
  // The page's frame wins over the window's least size, as a frame set by
  // the program is not bound by it.
  const QSize least = window->minimumSize();
  if (inner.width() < least.width() || inner.height() < least.height())
    window->setMinimumSize(least.boundedTo(inner));
  if (window->visibility() == QWindow::Maximized || window->visibility() == QWindow::FullScreen) window->showNormal();
  window->resize(inner);
  window->setFramePosition(frame.topLeft());
}

void WindowMethods::SetBadge(const QJsonObject& args) {
  const std::optional<long long> count = BadgeCount(args);
  QVariantMap properties{{"count-visible", count.has_value()}};
  if (count) properties.insert("count", QVariant::fromValue(qint64(*count)));
  QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/fernwick/pageapp/launcher"),
                                                   QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                   QStringLiteral("Update"));
  update << QStringLiteral("application://") + hooks_.desktop_id << properties;
  QDBusConnection::sessionBus().send(update);
}

void WindowMethods::Focus(QWindow* window) {
  if (hooks_.consume_gesture && hooks_.consume_gesture()) {
    if (hooks_.open) hooks_.open();
    return;
  }
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
    window->raise();
    window->requestActivate();
    return;
  }
  window->alert(0);
}

}  // namespace fernwick::apphost
