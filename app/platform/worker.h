// One thread of the adapter's own for blocking work (a desktop tool, a name
// lookup), with a bounded queue: Add refuses work when the queue is full.
// The destructor lets the running job finish, drops the queued ones and
// joins the thread. Jobs post their answers to the app's loop themselves.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace fernwick::app::platform {

class Worker {
 public:
  explicit Worker(size_t maxQueued);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues job; false (and job dropped) when maxQueued jobs wait already.
  bool Add(std::function<void()> job);

 private:
  void Run();
  const size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // started last, joined first
};

}  // namespace fernwick::app::platform
