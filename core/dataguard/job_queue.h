// The guard's per-page job queue. Jobs of one key run one at a time in the
// order they were queued; jobs of different keys run side by side on a pool
// of at most `max_workers` threads, so a burst of saves to many pages cannot
// start a thread per page. A key waiting for a worker keeps its place in a
// first-in-first-out line of keys; after one job a key with more work goes
// to the back of that line, so one busy page cannot starve the others.
//
// A job that throws is logged ("dataguard: recovered panic in queued job:
// ...") and counts as ended; the key's next job still runs. Do never waits.
// A job may queue further jobs, but must never wait for a job of its own
// key, nor for jobs of other keys (all workers might be busy waiting).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fernwick::dataguard {

// Workers used when the owner names no limit.
inline constexpr size_t kDefaultQueueWorkers = 8;

// Serial job lines by key over a bounded pool of threads.
class Queue {
 public:
  using Job = std::function<void()>;

  // A queue that uses at most max_workers threads (0 counts as 1).
  explicit Queue(size_t max_workers = kDefaultQueueWorkers);
  // Waits for every queued job, then stops and joins the workers.
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Queues job under key and returns at once.
  void Do(const std::string& key, Job job);
  // Blocks until every job queued so far, and every job queued meanwhile, has ended.
  void Settle();
  // The number of worker threads started so far (never above the limit).
  size_t Workers();

 private:
  void Work();

  const size_t max_workers_;
  std::mutex mu_;
  std::condition_variable ready_cv_;  // a key is ready or the queue stops
  std::condition_variable idle_cv_;   // pending_ reached 0
  std::map<std::string, std::deque<Job>> runs_;  // keys with queued or running jobs
  std::deque<std::string> ready_;                 // keys waiting for a worker, in order
  size_t pending_ = 0;                            // jobs queued and not yet ended
  size_t idle_workers_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace fernwick::dataguard
