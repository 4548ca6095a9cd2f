// A task run on a thread of its own beside the caller's work: the slow
// steps of a write that share no file (a version's bytes beside the page's,
// the sidecar beside the guard) overlap. Wait, or the destructor, waits for
// it, so no task outlives the write that started it.
//
// The threads are kept between writes (at most kBesideWorkers, each running
// one task at a time, started on first need and joined when the process
// ends): a write's helpers then find their memory where the last write's
// left it instead of mapping it anew. A task that finds no idle kept thread
// gets a thread of its own, joined by Wait; where no thread can be started
// it runs at once on the caller's (and OnCaller tells it so). No task ever
// waits behind another. A task whose kept thread has not woken for it by
// the time it is waited for runs on the waiting thread instead (OnCaller
// tells it so as well): a busy machine's late wake then adds nothing to
// the write.
//
// StartBesideWorkers starts the kept threads ahead (a folder's mount does),
// each with its memory arena made and its first pages touched, so that the
// first write of a process starts no thread and maps little fresh memory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace fernwick::commits {

// (A page's first save runs six side tasks at once: its outside page's
// version, its new bytes' version, its old and its new data's reads, its
// digest and the work beside its sync; a large page's temporary makes
// seven, and its read-backs take three more each while they compare,
// side_compare.h.)
inline constexpr size_t kBesideWorkers = 10;

// Starts every kept thread not yet started, and returns once they are ready
// for tasks (or a bounded wait ran out); gives how many are kept.
size_t StartBesideWorkers();

// Tests only: from now on (until called with false) every task runs at
// once on the thread that makes it, as where no thread can be started.
void RunBesideTasksOnCallerForTest(bool on);
// Tests only: from now on (until called with false) no thread can be
// started for a task, as in a system out of threads.
void FailBesideThreadStartsForTest(bool on);
// Tests only: from now on (until called with false) the kept threads do
// not wake for the tasks handed to them, as on a machine too busy to run
// them.
void HoldKeptThreadsForTest(bool on);

class BesideTask {
 public:
  explicit BesideTask(std::function<void()> task);
  ~BesideTask() { Wait(); }
  BesideTask(const BesideTask&) = delete;
  BesideTask& operator=(const BesideTask&) = delete;

  void Wait();

  // True while this thread runs a task at once, on the thread that made it
  // (no thread could be started for it): a task that waits for what its
  // caller does after making it must not wait then.
  static bool OnCaller();

  struct Done;  // a kept thread's report that the task ended

 private:
  std::shared_ptr<Done> done_;  // set when a kept thread runs the task
  std::thread thread_;          // else the task's own thread, if any
};

}  // namespace fernwick::commits
