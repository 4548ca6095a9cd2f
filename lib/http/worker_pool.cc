#include "lib/http/worker_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace http {
namespace {

constexpr auto kIdleLife = std::chrono::seconds(30);

class Pool {
 public:
  static Pool& Get() {
    static Pool* p = new Pool();
    return *p;
  }

  void Run(std::move_only_function<void()> job) {
    {
      std::lock_guard lk(mu_);
      if (idle_ > 0) {
        // Reserve one idle worker for this job so two jobs never share one.
        --idle_;
        jobs_.push_back(std::move(job));
        cv_.notify_one();
        return;
      }
    }
    std::thread([this, first = std::move(job)]() mutable { Loop(std::move(first)); }).detach();
  }

 private:
  void Loop(std::move_only_function<void()> job) {
    for (;;) {
      job();
      job = nullptr;
      std::unique_lock lk(mu_);
      ++idle_;
      if (!cv_.wait_for(lk, kIdleLife, [&] { return !jobs_.empty(); })) {
        --idle_;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> jobs_;
  int idle_ = 0;
};

}  // namespace

void RunOnWorker(std::move_only_function<void()> job) { Pool::Get().Run(std::move(job)); }

}  // namespace http
