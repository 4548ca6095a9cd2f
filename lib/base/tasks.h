// TaskGroup: background tasks on their own threads with a bounded shutdown.
//
// Every task receives the group's Context. Shutdown(timeout) cancels that
// context and waits at most `timeout` for the tasks to return; tasks still
// running then are left to finish on their own (their threads are detached
// and keep the shared state alive) and are counted in the result. The
// destructor cancels the context and waits, without bound, for tasks that
// were not given up on by an earlier Shutdown.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/base/context.h"

namespace base {

class TaskGroup {
 public:
  using Task = std::function<void(const Context&)>;

  // Tasks get a child of parent, so ending parent also stops them.
  explicit TaskGroup(const Context& parent = Background());
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts fn on a new thread; name is kept for Running(). After Shutdown
  // began, fn is not run and false is returned.
  bool Go(std::string name, Task fn);
  // The group's context (cancelled by Shutdown).
  const Context& context() const { return ctx_; }
  // Names of tasks that have not returned yet.
  std::vector<std::string> Running() const;
  // Blocks until every task has returned (does not cancel).
  void Wait();
  // Cancels the context and waits at most timeout; returns how many tasks
  // were still running when it gave up (0 when all returned).
  size_t Shutdown(std::chrono::steady_clock::duration timeout);

  struct State;

 private:
  Context ctx_;
  std::shared_ptr<State> s_;
};

}  // namespace base
