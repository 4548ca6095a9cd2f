#include "app/screens/loop_pump.h"

namespace fernwick::app::screens {

LoopPump::LoopPump(loop::Loop& loop, QObject* parent) : QObject(parent), loop_(loop) {
  timer_.setInterval(8);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { run(); });
  timer_.start();
}

void LoopPump::run() {
  // Bounded: work that keeps posting itself waits for the next tick.
  for (int round = 0; round < 64 && loop_.RunDue() > 0; ++round) {
  }
}

}  // namespace fernwick::app::screens
