#include "app/screens/request/request_arming.h"

#include <QGuiApplication>
#include <QWindow>

#include "app/controls/request_window.h"

namespace fernwick::app::screens {

RequestArming::RequestArming(QObject* parent) : QObject(parent) {
  delay_.setSeconds(controls::RequestWindow::buttonDelay);
  delay_.setRunning(true);
  connect(&delay_, &LoopDelay::elapsed, this, [this] { setArmed(true); });
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) {
      if (w) rearm();
    });
}

void RequestArming::setModel(QObject* model) {
  if (delay_.model() == model) return;
  setArmed(false);
  delay_.setModel(model);  // starts the wait afresh
  emit modelChanged();
}

void RequestArming::setKey(const QString& key) {
  if (key_ == key) return;
  key_ = key;
  rearm();
  emit keyChanged();
}

bool RequestArming::allows(const QString& answer) const {
  return armed_ || !controls::RequestWindow::isGrantAnswer(answer.toStdString());
}

void RequestArming::rearm() {
  setArmed(false);
  delay_.restart();
}

void RequestArming::setArmed(bool armed) {
  if (armed_ == armed) return;
  armed_ = armed;
  emit armedChanged();
}

}  // namespace fernwick::app::screens
