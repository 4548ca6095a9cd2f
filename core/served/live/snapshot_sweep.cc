#include "core/served/live/snapshot_sweep.h"

#include "core/served/storage/snapshot_store.h"

namespace fernwick::servedlive {

void SweepExpiredSnapshots(int64_t now_ms) { served::SweepAllSnapshots(now_ms, kSnapshotMaxAgeMs); }

void SnapshotSweep::Start(std::chrono::milliseconds interval, std::function<int64_t()> now) {
  std::lock_guard lk(mu_);
  if (task_.joinable()) return;
  halt_ = false;
  if (!now) {
    now = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  task_ = std::thread([this, interval, now = std::move(now)] {
    std::unique_lock lk(mu_);
    while (!cv_.wait_for(lk, interval, [&] { return halt_; })) {
      lk.unlock();
      SweepExpiredSnapshots(now());
      lk.lock();
    }
  });
}

void SnapshotSweep::Stop() {
  std::thread t;
  {
    std::lock_guard lk(mu_);
    halt_ = true;
    t = std::move(task_);
  }
  cv_.notify_all();
  if (t.joinable()) t.join();
}

}  // namespace fernwick::servedlive
