// The host's background tasks (the recovered-changes count, notices, opening
// documents): each runs on a thread of its own that is owned here and joined,
// so that no task outlives the records it uses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/context.h"

namespace fernwick::hoststate {

class Background {
 public:
  using Task = std::function<void(const base::Context& stop)>;
  // At most this many tasks run at once; further ones are refused.
  static constexpr size_t kMaxTasks = 32;

  Background();
  // Stops and joins every task (without a bound: call Stop first).
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Runs fn on a new thread with the stop context; false (fn not run) once
  // stopping began, while kMaxTasks run, or when no thread could be made
  // (written to the standard error).
  bool Go(std::string name, Task fn);
  // Ends the stop context and waits until deadline for the tasks; joins
  // every ended one. Gives the names of the tasks still running (none when
  // all were joined).
  std::vector<std::string> Stop(std::chrono::steady_clock::time_point deadline);

 private:
  struct Entry {
    std::string name;
    std::thread thread;
    bool done = false;
  };
  void ReapLocked();

  base::Context stop_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  std::list<std::unique_ptr<Entry>> tasks_;
  bool stopping_ = false;
};

}  // namespace fernwick::hoststate
