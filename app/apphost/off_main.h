// Runs a blocking step on a thread of its own while the main thread's event
// loop goes on (windows keep drawing, alerts stay answerable), and gives its
// result once the thread has been joined.
#pragma once

#include <QEventLoop>
#include <QMetaObject>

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

}  // namespace fernwick::apphost
