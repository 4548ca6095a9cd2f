#include "app/screens/request/loop_delay.h"

#include "app/appmodel/app_model.h"
#include "app/loop/loop.h"
#include "app/screens/model/model_object.h"

namespace fernwick::app::screens {

loop::Loop* LoopOf(QObject* model) {
  auto* face = qobject_cast<ModelObject*>(model);
  return face ? &face->model()->loop() : nullptr;
}

LoopDelay::~LoopDelay() { cancel(); }

void LoopDelay::setModel(QObject* model) {
  if (model_ == model) return;
  model_ = model;
  restart();
  emit modelChanged();
}

void LoopDelay::setSeconds(double seconds) {
  if (seconds_ == seconds) return;
  seconds_ = seconds;
  restart();
  emit secondsChanged();
}

void LoopDelay::setRunning(bool running) {
  if (running_ == running) return;
  running_ = running;
  restart();
  emit runningChanged();
}

void LoopDelay::cancel() {
  if (timer_ && loop_) loop_->Cancel(*timer_);
  timer_.reset();
  loop_ = nullptr;
}

void LoopDelay::restart() {
  cancel();
  if (!running_) return;
  loop_ = LoopOf(model_);
  if (!loop_) return;
  QPointer<LoopDelay> self(this);
  timer_ = loop_->PostAfter(loop::Seconds(seconds_), [self] {
    if (!self) return;
    self->timer_.reset();
    self->loop_ = nullptr;
    emit self->elapsed();
  });
}

}  // namespace fernwick::app::screens
