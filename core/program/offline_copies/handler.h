// Handler: the routes under "/_/offline/" that every page origin of the
// core answers. "sw.js" and "boot.js" are the browser's offline worker and
// boot script; "store" keeps a body the worker hands over (or queues a
// fetch by the host), "nominate" queues fetches of the files a page loaded,
// "copy" answers a held copy and "has" counts the held ones. The data
// routes answer same-origin requests only. Background jobs are bounded: 256
// pending at most, 8 ordinary ones and 1 media fetch at a time, each ended
// 120 seconds (media: 6 hours) after it was queued.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/program/offline_copies/fetcher.h"
#include "core/program/offline_copies/scripts.h"
#include "core/system/offline_store/store.h"
#include "lib/base/context.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::mirror {

inline constexpr std::string_view kRoutePrefix = "/_/offline/";

// Whether a request path is one of the offline routes.
bool Owns(std::string_view path);

// The stub scripts: a worker that removes its own registration and handles
// nothing, and a boot script that only removes its own element.
extern const std::string_view kStubWorker;
extern const std::string_view kStubBoot;

// One background queue: jobs run on up to `slots` threads made on first
// use, each with a context that ends at its deadline or when the queue
// stops.
class JobQueue {
 public:
  explicit JobQueue(int slots) : slots_(slots) {}
  ~JobQueue();
  void Push(std::chrono::steady_clock::time_point deadline, std::function<void(const base::Context&)> job,
            std::function<void()> done);

 private:
  struct Job {
    std::chrono::steady_clock::time_point deadline;
    std::function<void(const base::Context&)> run;
    std::function<void()> done;
  };
  void Work();
  const int slots_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  base::Context stop_ = base::WithCancel(base::Background());
};

class Handler {
 public:
  Handler() = default;
  ~Handler();
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  Store* store = nullptr;      // required
  Fetcher* fetch = nullptr;    // none: the host fetches nothing
  std::function<bool()> Off;   // absent: never off
  std::vector<std::string> TestUpstreams;
  // An origin's reach: origin patterns and whether it is limited at all.
  std::function<std::pair<std::vector<std::string>, bool>(std::string_view origin)> Reach;
  // The core's log; absent: nothing is logged.
  std::function<void(std::string_view line)> Log;

  // Answers a request under "/_/offline/" for the page origin named.
  void Serve(http::ResponseWriter& w, http::Request& r, std::string_view origin);
  // Blocks until every queued background job has ended.
  void Wait();

 private:
  bool IsOff() const { return Off && Off(); }
  void ServeStore(http::ResponseWriter& w, http::Request& r, const std::string& origin);
  void ServeNominate(http::ResponseWriter& w, http::Request& r, const std::string& origin);
  void ServeCopy(http::ResponseWriter& w, http::Request& r, const std::string& origin);
  void ServeHas(http::ResponseWriter& w, http::Request& r, const std::string& origin);
  bool Local(std::string_view url) const;
  // Whether st failed for want of room on the disk for url: a full disk is
  // logged once, until a copy is kept again (st a success).
  bool NoRoom(const base::Status& st, std::string_view url);
  WorkerValues WorkerValuesFor(const std::string& origin);
  // Queues a job; false when 256 are pending already (the job is dropped).
  bool Background(bool media, std::function<void(const base::Context&)> job);

  // Set when a body found no room on the disk, cleared when one is kept.
  std::atomic<bool> store_full_{false};
  std::atomic<int64_t> pending_{0};
  std::mutex wait_mu_;
  std::condition_variable wait_cv_;
  std::once_flag jobs_once_, media_once_;
  std::unique_ptr<JobQueue> jobs_, media_;
};

}  // namespace fernwick::mirror
