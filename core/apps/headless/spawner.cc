#include "core/apps/headless/spawner.h"

namespace fernwick::svcrun {

Spawner::~Spawner() {
  {
    std::lock_guard lk(mu_);
    ending_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

base::Result<base::Process> Spawner::Run(const std::function<base::Result<base::Process>()>& start) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return !busy_ || ending_; });
  if (ending_) return std::unexpected(base::Error("svcrun: the service runner is closing", base::kClosed));
  busy_ = true;
  job_ = &start;
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  cv_.notify_all();
  cv_.wait(lk, [&] { return done_.has_value(); });
  base::Result<base::Process> got = std::move(*done_);
  done_.reset();
  busy_ = false;
  cv_.notify_all();
  return got;
}

void Spawner::Loop() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return job_ != nullptr || ending_; });
    if (job_ == nullptr) return;
    const auto* job = std::exchange(job_, nullptr);
    lk.unlock();
    base::Result<base::Process> got = (*job)();
    lk.lock();
    done_.emplace(std::move(got));
    cv_.notify_all();
  }
}

}  // namespace fernwick::svcrun
