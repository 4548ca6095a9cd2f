// Beside: one piece of work on a thread of its own while the caller goes on.
//
// Meant for a long computation beside other work that mostly waits (hashing
// bytes while they are checked, written and flushed). Wait, or the
// destructor, returns once the work is done, so the thread never outlives
// its owner and what the work uses only has to outlive the Beside. When no
// thread can be started the work runs at once on the caller's thread.
#pragma once

#include <functional>
#include <thread>

namespace base {

class Beside {
 public:
  explicit Beside(std::function<void()> work);
  ~Beside() { Wait(); }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  // Returns once the work is done (at once when it already is).
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace base
