#include "app/qtloop/qt_loop.h"

#include <algorithm>
#include <chrono>

namespace fernwick::app::qtloop {

QtLoopDriver::QtLoopDriver(LoopHooks loop) : loop_(std::move(loop)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { serve(); });
  loop_.setWake([this] {
    if (queued_.exchange(true)) return;
    QMetaObject::invokeMethod(this, [this] { serve(); }, Qt::QueuedConnection);
  });
  // Whatever was posted before the hook was set.
  queued_ = true;
  QMetaObject::invokeMethod(this, [this] { serve(); }, Qt::QueuedConnection);
}

QtLoopDriver::~QtLoopDriver() { loop_.setWake({}); }

void QtLoopDriver::serve() {
  queued_ = false;
  loop_.runDue();
  timer_.stop();
  auto wait = loop_.untilNext();
  if (!wait) return;
  // Rounded up, so the timer never fires before the loop's timer is due.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
  timer_.start(static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30)));
}

}  // namespace fernwick::app::qtloop
