// Serial job queues by page key (the data-loss guard's queue of a site).
//
// Jobs of one key run one after another in the order queued, on a task of
// their own; jobs of different keys run side by side. Do never waits for a
// job. Wait blocks until every job queued so far (and every job those jobs
// queue) has finished; the site's shutdown uses it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fernwick::server {

class KeyQueue {
 public:
  using Job = std::function<void()>;

  KeyQueue() = default;
  // Waits for every queued job, then joins the drain threads.
  ~KeyQueue();
  KeyQueue(const KeyQueue&) = delete;
  KeyQueue& operator=(const KeyQueue&) = delete;

  // Appends job to key's run, starting a drain task when none runs.
  void Do(const std::string& key, Job job);
  // Blocks until no job is queued or running.
  void Wait();

 private:
  void Drain(std::string key);
  void JoinFinishedLocked();

  std::mutex mu_;
  std::condition_variable idle_;
  std::map<std::string, std::deque<Job>> runs_;  // a key is present while its run drains
  size_t pending_ = 0;                           // jobs queued or running
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;
};

}  // namespace fernwick::server
