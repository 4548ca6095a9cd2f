#include "app/qtloop/qt_loop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

#include "app/loop/loop.h"
#include "lib/base/clock.h"

namespace fernwick::app::qtloop {
namespace {

using namespace std::chrono_literals;

// Work posted before the driver, from another thread and from a task, and
// timers at their due time on the loop's clock, all run from Qt's event
// loop alone.
TEST(QtLoopDriver, RunsPostsAndTimersFromQtsEventLoop) {
  int argc = 1;
  char name[] = "qt_loop_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  loop::Loop loop(base::SystemClock());
  std::vector<std::string> ran;
  loop.Post([&] { ran.push_back("before"); });
  QtLoopDriver driver(HooksOf(loop));
  loop::Time due{}, ranAt{};
  std::thread worker([&] {
    loop.Post([&] {
      ran.push_back("worker");
      loop.Post([&] { ran.push_back("chained"); });
      due = loop.Now() + 30ms;
      loop.PostAfter(30ms, [&] {
        ranAt = loop.Now();
        ran.push_back("timer");
        QCoreApplication::exit(0);
      });
    });
  });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  worker.join();
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "worker", "chained", "timer"}));
  EXPECT_GE(ranAt, due);
  EXPECT_EQ(loop.Pending(), 0u);
}

}  // namespace
}  // namespace fernwick::app::qtloop
