// The background queues of the offline routes.
#include <utility>

#include "core/program/offline_copies/handler.h"

namespace fernwick::mirror {

JobQueue::~JobQueue() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  stop_.Cancel();
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
  for (Job& j : jobs_) j.done();
}

void JobQueue::Push(std::chrono::steady_clock::time_point deadline, std::function<void(const base::Context&)> job,
                    std::function<void()> done) {
  std::lock_guard lk(mu_);
  if (stopping_) {
    done();
    return;
  }
  jobs_.push_back(Job{deadline, std::move(job), std::move(done)});
  if (static_cast<int>(threads_.size()) < slots_) threads_.emplace_back([this] { Work(); });
  cv_.notify_one();
}

void JobQueue::Work() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job j = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    // A job whose time ran out while it waited for a slot ends unrun.
    if (std::chrono::steady_clock::now() < j.deadline) {
      base::Context ctx = base::WithDeadline(stop_, j.deadline);
      j.run(ctx);
      ctx.Cancel();
    }
    j.done();
    lk.lock();
  }
}

bool Handler::Background(bool media, std::function<void(const base::Context&)> job) {
  if (pending_.fetch_add(1) + 1 > 256) {
    pending_.fetch_sub(1);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + (media ? std::chrono::hours(6) : std::chrono::hours(0));
  if (!media) deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  JobQueue* q;
  if (media) {
    std::call_once(media_once_, [this] { media_ = std::make_unique<JobQueue>(1); });
    q = media_.get();
  } else {
    std::call_once(jobs_once_, [this] { jobs_ = std::make_unique<JobQueue>(8); });
    q = jobs_.get();
  }
  q->Push(deadline, std::move(job), [this] {
    std::lock_guard lk(wait_mu_);
    pending_.fetch_sub(1);
    wait_cv_.notify_all();
  });
  return true;
}

void Handler::Wait() {
  std::unique_lock lk(wait_mu_);
  wait_cv_.wait(lk, [this] { return pending_.load() == 0; });
}

Handler::~Handler() {
  jobs_.reset();
  media_.reset();
}

}  // namespace fernwick::mirror
