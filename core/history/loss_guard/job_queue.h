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
//
// Stopping is bounded: Stop drops the jobs not started yet (logged) and
// waits for the running ones only until a deadline. A worker whose job is
// still running when the queue goes away is not waited for: it is kept
// until the process ends (logged), so one stuck job cannot hold the exit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fernwick::dataguard {

// Workers used when the owner names no limit.
inline constexpr size_t kDefaultQueueWorkers = 8;
// How long a queue going away without an earlier Stop waits for running jobs.
inline constexpr std::chrono::seconds kQueueStopLimit{3};

// Serial job lines by key over a bounded pool of threads.
class Queue {
 public:
  using Job = std::function<void()>;
  using Log = std::function<void(std::string_view line)>;
  using TimePoint = std::chrono::steady_clock::time_point;

  // A queue that uses at most max_workers threads (0 counts as 1) and sends
  // its log lines to log (standard error when empty).
  explicit Queue(size_t max_workers = kDefaultQueueWorkers, Log log = nullptr);
  // Stop(now + kQueueStopLimit) unless stopped before, then joins every
  // worker that has ended; one still running a job is left to the process exit.
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Queues job under key and returns at once; after Stop the job is dropped
  // and logged.
  void Do(const std::string& key, Job job);
  // Blocks until every job queued so far, and every job queued meanwhile, has
  // ended; returns at once after Stop (Stop alone bounds that wait).
  void Settle();
  // Refuses new jobs, drops and logs every job not started yet, and waits
  // until the running jobs have ended or deadline has passed. True when no
  // job runs any more.
  bool Stop(TimePoint deadline);
  // The number of worker threads started so far (never above the limit).
  size_t Workers();

 private:
  struct Core;
  struct Worker {
    std::thread thread;
    std::shared_ptr<bool> ended;  // set under Core::mu when the thread leaves its loop
  };
  static void Work(const std::shared_ptr<Core>& core, const std::shared_ptr<bool>& ended);

  const size_t max_workers_;
  std::shared_ptr<Core> core_;     // shared with the workers
  std::vector<Worker> workers_;    // guarded by core_->mu
};

}  // namespace fernwick::dataguard
