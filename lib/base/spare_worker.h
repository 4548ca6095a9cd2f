// SpareWorker: one owned thread for optional work beside a thread that
// would otherwise do it itself.
//
// The thread is made by the first post and kept, so a post costs no
// thread's start and nobody waits to join one: on a busy machine a thread
// made per task and joined after it could hold its maker up for whole time
// slices. Nothing ever waits for a posted task, nor for the worker's lock:
// a task shares whatever it reads with its poster and learns from it
// (without a lock) whether its work is still wanted, and the poster does
// what the task has not done. Tasks run one at a time and at most one
// waits, so work posted while the worker is busy is refused and done by the
// poster.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace base {

class SpareWorker {
 public:
  SpareWorker();
  // Refuses new tasks, drops the waiting one, and joins the thread once its
  // running task ends.
  ~SpareWorker();
  SpareWorker(const SpareWorker&) = delete;
  SpareWorker& operator=(const SpareWorker&) = delete;

  // Hands fn to the thread (started by the first post) without waiting;
  // false, fn not run, when a task already waits, the worker is busy taking
  // one, is closed, or no thread could be made.
  bool TryPost(std::function<void()> fn);

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> next_;  // guarded by mu_
  bool stop_ = false;           // guarded by mu_
  bool failed_ = false;         // no thread could be made; guarded by mu_
  std::thread thread_;          // guarded by mu_ until the destructor
};

}  // namespace base
