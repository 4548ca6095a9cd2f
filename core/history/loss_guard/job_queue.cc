// Per-key job lines over a bounded worker pool, stopped within a deadline.
#include "core/history/loss_guard/job_queue.h"

#include <exception>

#include <fmt/core.h>

namespace fernwick::dataguard {

// What the workers share with the queue; outlives the queue while a worker
// still runs.
struct Queue::Core {
  explicit Core(Log l) : log(std::move(l)) {}

  void Print(std::string_view line) const {
    if (log) {
      log(line);
    } else {
      fmt::print(stderr, "{}\n", line);
    }
  }

  const Log log;
  std::mutex mu;
  std::condition_variable ready_cv;  // a key is ready or the queue stops
  std::condition_variable idle_cv;   // a job ended (pending or running fell)
  std::map<std::string, std::deque<Job>> runs;  // keys with queued or running jobs
  std::deque<std::string> ready;                 // keys waiting for a worker, in order
  std::map<std::string, size_t> running;        // keys whose job runs now
  size_t pending = 0;                            // jobs queued and not yet ended
  size_t running_jobs = 0;                       // jobs running now
  size_t idle_workers = 0;
  size_t ended_workers = 0;                      // workers that left their loop
  bool stopping = false;  // no new jobs; workers leave once nothing is ready
};

namespace {

// Runs a job, logging instead of passing on anything it throws.
void JudgeJob(const Queue::Job& job, const std::function<void(std::string_view)>& print) {
  try {
    job();
  } catch (const std::exception& e) {
    print(fmt::format("dataguard: recovered panic in queued job: {}", e.what()));
  } catch (...) {
    print("dataguard: recovered panic in queued job: unknown exception");
  }
}

// Workers whose job outlived their queue; never destroyed, so the process
// exit ends them instead of waiting for them.
std::vector<std::thread>& Stragglers() {
  static auto* held = new std::vector<std::thread>();
  return *held;
}
std::mutex& StragglersMu() {
  static auto* mu = new std::mutex();
  return *mu;
}

}  // namespace

Queue::Queue(size_t max_workers, Log log)
    : max_workers_(max_workers == 0 ? 1 : max_workers), core_(std::make_shared<Core>(std::move(log))) {}

Queue::~Queue() {
  bool stopped;
  {
    std::lock_guard lock(core_->mu);
    stopped = core_->stopping;
  }
  if (!stopped) Stop(std::chrono::steady_clock::now() + kQueueStopLimit);
  std::vector<Worker> workers;
  std::map<std::string, size_t> running;
  {
    // Idle workers leave at once; wait until each worker has left or runs a job.
    std::unique_lock lock(core_->mu);
    core_->ready_cv.notify_all();
    core_->idle_cv.wait(lock, [&] { return core_->ended_workers + core_->running_jobs >= workers_.size(); });
    workers.swap(workers_);
    running = core_->running;
  }
  size_t left = 0;
  for (Worker& w : workers) {
    bool ended;
    {
      std::lock_guard lock(core_->mu);
      ended = *w.ended;
    }
    if (ended) {
      w.thread.join();
    } else {
      std::lock_guard lock(StragglersMu());
      Stragglers().push_back(std::move(w.thread));
      ++left;
    }
  }
  if (left > 0) {
    for (const auto& [key, n] : running) {
      core_->Print(fmt::format("dataguard: a job of {} still runs at shutdown; it ends with the process", key));
    }
  }
}

void Queue::Do(const std::string& key, Job job) {
  Core& c = *core_;
  bool start = false;
  {
    std::lock_guard lock(c.mu);
    if (c.stopping) {
      c.Print(fmt::format("dataguard: shutting down; dropped a job of {}", key));
      return;
    }
    ++c.pending;
    auto [it, fresh] = c.runs.try_emplace(key);
    it->second.push_back(std::move(job));
    if (!fresh) return;  // a worker holds the key or it already waits in line
    c.ready.push_back(key);
    // Every key in line needs a worker of its own; idle ones may already
    // be claimed by keys ahead of this one.
    if (c.ready.size() > c.idle_workers && workers_.size() < max_workers_) {
      auto ended = std::make_shared<bool>(false);
      workers_.push_back(Worker{std::thread([core = core_, ended] { Work(core, ended); }), ended});
      start = true;
    }
  }
  if (!start) c.ready_cv.notify_one();
}

void Queue::Work(const std::shared_ptr<Core>& core, const std::shared_ptr<bool>& ended) {
  Core& c = *core;
  std::unique_lock lock(c.mu);
  for (;;) {
    ++c.idle_workers;
    c.ready_cv.wait(lock, [&] { return c.stopping || !c.ready.empty(); });
    --c.idle_workers;
    if (c.ready.empty()) break;  // stopping with nothing left
    std::string key = std::move(c.ready.front());
    c.ready.pop_front();
    auto it = c.runs.find(key);
    Job job = std::move(it->second.front());
    it->second.pop_front();
    ++c.running[key];
    ++c.running_jobs;
    lock.unlock();
    JudgeJob(job, [&c](std::string_view line) { c.Print(line); });
    job = nullptr;  // release what the job holds before counting it ended
    lock.lock();
    if (--c.running[key] == 0) c.running.erase(key);
    --c.running_jobs;
    it = c.runs.find(key);
    if (it->second.empty()) {
      c.runs.erase(it);
    } else {
      c.ready.push_back(key);
      c.ready_cv.notify_one();
    }
    --c.pending;
    c.idle_cv.notify_all();
  }
  *ended = true;
  ++c.ended_workers;
  c.idle_cv.notify_all();
}

void Queue::Settle() {
  Core& c = *core_;
  std::unique_lock lock(c.mu);
  c.idle_cv.wait(lock, [&] { return c.pending == 0 || c.stopping; });
}

bool Queue::Stop(TimePoint deadline) {
  Core& c = *core_;
  std::unique_lock lock(c.mu);
  c.stopping = true;
  // Drop what has not started: the lines of keys waiting for a worker, and
  // what is queued behind a running job.
  std::map<std::string, size_t> dropped;
  for (auto it = c.runs.begin(); it != c.runs.end();) {
    bool runs_now = c.running.contains(it->first);
    if (!it->second.empty()) dropped[it->first] = it->second.size();
    c.pending -= it->second.size();
    it->second.clear();
    it = runs_now ? std::next(it) : c.runs.erase(it);
  }
  c.ready.clear();
  c.ready_cv.notify_all();
  c.idle_cv.notify_all();
  for (const auto& [key, n] : dropped) {
    c.Print(fmt::format("dataguard: shutting down; dropped {} queued job{} of {}", n, n == 1 ? "" : "s", key));
  }
  return c.idle_cv.wait_until(lock, deadline, [&] { return c.running.empty(); });
}

size_t Queue::Workers() {
  std::lock_guard lock(core_->mu);
  return workers_.size();
}

}  // namespace fernwick::dataguard
