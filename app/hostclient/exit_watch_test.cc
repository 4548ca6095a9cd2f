#include "app/hostclient/exit_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "lib/base/process.h"

namespace fernwick::app::hostclient {
namespace {

using namespace std::chrono_literals;

// Both ways of noticing the end: the exit descriptor, and the 20 ms look
// when there is none. The child is not reaped by the watch.
TEST(ExitWatch, TellsOnceTheChildHasEndedWithOrWithoutADescriptor) {
  for (bool withFd : {true, false}) {
    base::ProcessOptions o;
    o.argv = {"/bin/sh", "-c", "read x; exit 4"};
    o.in = base::Stdio::kPipe;
    auto p = base::Process::Start(o);
    ASSERT_TRUE(p) << p.error().message();
    std::mutex mu;
    std::condition_variable cv;
    int told = 0;
    {
      ExitWatch watch(p->pid(), withFd ? p->DupExitFd() : -1, [&] {
        std::lock_guard lk(mu);
        ++told;
        cv.notify_all();
      });
      p->CloseStdin();
      std::unique_lock lk(mu);
      ASSERT_TRUE(cv.wait_for(lk, 20s, [&] { return told > 0; })) << withFd;
    }
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(p->Exited());  // still ours to reap
    auto st = p->Wait();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->code, 4);
  }
}

TEST(ExitWatch, StopsWhenDestroyedBeforeTheChildEnds) {
  base::ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "read x"};
  o.in = base::Stdio::kPipe;
  auto p = base::Process::Start(o);
  ASSERT_TRUE(p);
  bool told = false;
  for (bool withFd : {true, false}) {
    ExitWatch watch(p->pid(), withFd ? p->DupExitFd() : -1, [&] { told = true; });
  }
  EXPECT_FALSE(told);
  p->CloseStdin();
  EXPECT_TRUE(p->Wait());
}

}  // namespace
}  // namespace fernwick::app::hostclient
