// A few worker threads for the channel's callbacks that may block (store
// look-ups, launch resolution, uninstalling): the workers start with the
// first task and stay; at most `queue` tasks wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fernwick::pageapps {

class TaskPool {
 public:
  TaskPool(size_t workers, size_t queue) : workers_(workers), queue_(queue) {}
  ~TaskPool() { Close(); }
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues fn; false (fn not run) when the queue is full, the pool closed,
  // or no worker could be started.
  bool Go(std::function<void()> fn);
  // Refuses new tasks, runs those waiting and joins the workers. Safe to
  // repeat. REQUIRES: not called from a task.
  void Close();

 private:
  void Work();

  const size_t workers_, queue_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool closed_ = false;
};

}  // namespace fernwick::pageapps
