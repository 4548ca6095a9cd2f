// Beside: one piece of work on another thread while the caller goes on.
//
// Meant for slow steps beside other work that mostly waits (hashing bytes
// while they are written and flushed, one file's write beside another's).
// Wait, or the destructor, returns once the work is done, so the work never
// outlives its owner and what it uses only has to outlive the Beside.
//
// The work runs on one of the process's kept threads (at most
// kKeptBesideThreads, each running one piece at a time, started on first
// need and joined when the process ends), so that a piece of work starts no
// thread. Where none is idle it gets a thread of its own, joined by Wait;
// where no thread can be started it runs at once on the caller's (and
// OnCaller tells it so). No work ever waits behind other work. Work whose
// kept thread has not woken for it by the time it is waited for runs on
// the waiting thread instead (OnCaller tells it so as well): a busy
// machine's late wake then adds nothing to the wait. Whatever the work
// throws ends it alone.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace base {

inline constexpr size_t kKeptBesideThreads = 16;

// Starts kept threads until n of them (at most kKeptBesideThreads) are
// kept, each running warm first (when given), and returns once they are
// ready for work (or a bounded wait ran out); gives how many are kept.
size_t StartBesideThreads(size_t n, void (*warm)() = nullptr);

// Tests only: from now on (until called with false) all work runs at once
// on the thread that makes it, as where no thread can be started.
void RunBesideOnCallerForTest(bool on);
// Tests only: from now on (until called with false) no thread can be
// started for work, as in a system out of threads.
void FailBesideThreadStartsForTest(bool on);
// Tests only: from now on (until called with false) the kept threads do
// not wake for the work handed to them, as on a machine too busy to run
// them.
void HoldBesideThreadsForTest(bool on);

class Beside {
 public:
  explicit Beside(std::function<void()> work);
  ~Beside() { Wait(); }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  // Returns once the work is done (at once when it already is).
  void Wait();

  // True while this thread runs work on the thread that made it or waits
  // for it: work that waits for what its caller does after making it must
  // not wait then.
  static bool OnCaller();

  struct Done;  // a kept thread's report that the work ended

 private:
  std::shared_ptr<Done> done_;  // set when a kept thread was handed the work
  std::thread thread_;          // else the work's own thread, if any
};

}  // namespace base
