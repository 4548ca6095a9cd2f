// Drives the app's run loop from Qt's event loop: runs what is posted and
// what falls due, checked every few milliseconds and whenever run() is
// called. A loop on a FakeClock runs its timers only as the clock is moved.
#pragma once

#include <QObject>
#include <QTimer>

#include "app/loop/loop.h"

namespace fernwick::app::screens {

class LoopPump : public QObject {
 public:
  explicit LoopPump(loop::Loop& loop, QObject* parent = nullptr);
  // Runs everything that is due now, and what that makes due, until none is.
  void run();

 private:
  loop::Loop& loop_;
  QTimer timer_;
};

}  // namespace fernwick::app::screens
