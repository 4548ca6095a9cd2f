// QtAlertWindows: the app's alerts as windows of the QML type AppAlert
// (module Fernwick.Shell), each application-modal and raised in front of
// every window when it shows. An alert that closes itself does so on a
// timer of Qt's event loop, which runs while the alert is up. The engine
// is made with the first alert.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>

#include "app/alerts/alert.h"

class QQmlEngine;

namespace fernwick::app::screens {

// Takes one window's answer to the caller, once.
class AlertAnswer : public QObject {
  Q_OBJECT

 public:
  AlertAnswer(std::function<void(int)> answered, QObject* parent) : QObject(parent), answered_(std::move(answered)) {}

 public slots:
  void take(int response);

 private:
  std::function<void(int)> answered_;
};

class QtAlertWindows : public QObject, public alerts::AlertWindows {
  Q_OBJECT

 public:
  // dark: the kit's scheme fixed dark or light; none follows the desktop.
  explicit QtAlertWindows(std::optional<bool> dark = std::nullopt, QObject* parent = nullptr);
  ~QtAlertWindows() override;

  void show(const alerts::Alert& alert, std::function<void(int)> answered) override;

  // The alert on screen now, if any (tests, screenshots).
  QQuickWindow* current() const { return current_; }

 private:
  QQmlEngine& engine();

  std::optional<bool> dark_;
  std::unique_ptr<QQmlEngine> engine_;
  QPointer<QQuickWindow> current_;
};

}  // namespace fernwick::app::screens
