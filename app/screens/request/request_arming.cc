#include "app/screens/request/request_arming.h"

#include <QGuiApplication>
#include <QWindow>

#include "app/controls/request_window.h"
#include "app/screens/request/loop_delay.h"

namespace fernwick::app::screens {

RequestArming::RequestArming(QObject* parent) : QObject(parent) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) {
      if (w) rearm();
    });
}

RequestArming::~RequestArming() { cancel(); }

void RequestArming::setModel(QObject* model) {
  if (model_ == model) return;
  model_ = model;
  rearm();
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

void RequestArming::cancel() {
  if (timer_ && loop_) loop_->Cancel(*timer_);
  timer_.reset();
  loop_ = nullptr;
}

void RequestArming::rearm() {
  const uint64_t generation = ++generation_;
  cancel();
  setArmed(false);
  loop_ = LoopOf(model_);
  if (!loop_) return;
  QPointer<RequestArming> self(this);
  timer_ = loop_->PostAfter(loop::Seconds(kDelay), [self, generation] {
    if (!self || self->generation_ != generation) return;
    self->timer_.reset();
    self->loop_ = nullptr;
    self->setArmed(true);
  });
}

void RequestArming::setArmed(bool armed) {
  if (armed_ == armed) return;
  armed_ = armed;
  emit armedChanged();
}

}  // namespace fernwick::app::screens
