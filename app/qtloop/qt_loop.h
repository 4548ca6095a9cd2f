// Drives the app's run loop from Qt's event loop on the GUI thread: every
// post to the loop queues one RunDue on the GUI thread (a post while one is
// queued adds nothing), and a single-shot timer is kept set to the loop's
// next due timer. Nothing polls.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>

#include "app/qtloop/loop_hooks.h"

namespace fernwick::app::qtloop {

class QtLoopDriver : public QObject {
 public:
  // Installs itself as the loop's wake hook; the loop outlives the driver.
  explicit QtLoopDriver(LoopHooks loop);
  ~QtLoopDriver() override;

 private:
  void serve();

  LoopHooks loop_;
  QTimer timer_;
  std::atomic<bool> queued_{false};
};

}  // namespace fernwick::app::qtloop
