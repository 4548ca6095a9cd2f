// `LoopDelay` in QML (module Fernwick.Request): one wait on the model's
// loop, so that it runs on the loop's clock (a fake one in tests and in
// the screen catalogue). While `running` is true and `model` is set, it
// emits `elapsed` once `seconds` have passed; turning it off, changing
// either value or deleting it abandons the wait, and restart begins it
// again.
#pragma once

#include <QObject>
#include <QPointer>
#include <qqmlintegration.h>

#include <optional>

#include "app/loop/loop.h"

namespace fernwick::app::screens {

class LoopDelay : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(double seconds READ seconds WRITE setSeconds NOTIFY secondsChanged)
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

 public:
  explicit LoopDelay(QObject* parent = nullptr) : QObject(parent) {}
  ~LoopDelay() override;

  QObject* model() const { return model_; }
  void setModel(QObject* model);
  double seconds() const { return seconds_; }
  void setSeconds(double seconds);
  bool running() const { return running_; }
  void setRunning(bool running);
  // Abandons the wait under way and, when running, starts it again.
  void restart();

 signals:
  void modelChanged();
  void secondsChanged();
  void runningChanged();
  void elapsed();

 private:
  void cancel();

  QPointer<QObject> model_;
  double seconds_ = 0;
  bool running_ = false;
  loop::Loop* loop_ = nullptr;
  std::optional<loop::TimerID> timer_;
};

// The loop of a Model (a ModelObject), or none.
loop::Loop* LoopOf(QObject* model);

}  // namespace fernwick::app::screens
