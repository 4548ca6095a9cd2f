// Runs a blocking step on a thread of its own while the main thread's event
// loop goes on (windows keep drawing, alerts stay answerable), and gives its
// result once the thread has been joined. WaitOnMain lets the loop go on
// for a given time.
#pragma once

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <chrono>

#include <optional>
#include <thread>
#include <utility>

namespace fernwick::apphost {

template <class F>
auto OffMain(F step) -> decltype(step()) {
  std::optional<decltype(step())> out;
  QEventLoop loop;
  std::thread worker([&] {
    out.emplace(step());
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  return std::move(*out);
}

// The main thread's event loop goes on for a while.
inline void WaitOnMain(std::chrono::milliseconds gap) {
  QEventLoop loop;
  QTimer::singleShot(gap, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace fernwick::apphost
