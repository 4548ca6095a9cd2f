#include "lib/base/beside.h"

#include <gtest/gtest.h>

#include <future>

namespace base {
namespace {

// The work runs on its own thread while the caller goes on (each waits for
// the other to have started), and is done once Wait returns.
TEST(Beside, RunsAtTheSameTimeAndIsDoneAfterWait) {
  std::promise<void> work_started, caller_going;
  std::thread::id work_thread;
  bool done = false;
  Beside beside([&] {
    work_thread = std::this_thread::get_id();
    work_started.set_value();
    caller_going.get_future().wait();
    done = true;
  });
  caller_going.set_value();
  work_started.get_future().wait();
  beside.Wait();
  EXPECT_TRUE(done);
  EXPECT_NE(work_thread, std::this_thread::get_id());
  beside.Wait();  // again: nothing
}

// The destructor waits for the work.
TEST(Beside, DestructorWaits) {
  int value = 0;
  { Beside beside([&] { value = 7; }); }
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace base
