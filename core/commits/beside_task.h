// A task run on a thread of its own beside the caller's work: the slow
// steps of a write that share no file (a version's bytes beside the page's,
// the sidecar beside the guard) overlap. Where no thread can be started the
// task runs at once on the caller's. Wait, or the destructor, joins it, so
// no task outlives the write that started it.
#pragma once

#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace fernwick::commits {

class BesideTask {
 public:
  explicit BesideTask(std::function<void()> task) {
    try {
      thread_ = std::thread(task);
    } catch (const std::system_error&) {
      task();
    }
  }
  ~BesideTask() { Wait(); }
  BesideTask(const BesideTask&) = delete;
  BesideTask& operator=(const BesideTask&) = delete;

  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace fernwick::commits
