// The snapshot sweep: every 300 s, forgets the unsaved pages relayed more
// than five minutes ago in every served folder's snapshot store. One owned
// task, started by the served-folder host and stopped (and joined) when it
// closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace fernwick::servedlive {

inline constexpr int64_t kSnapshotMaxAgeMs = 300000;
inline constexpr std::chrono::seconds kSweepInterval{300};

// Removes every snapshot set before now_ms - 300000 ms.
void SweepExpiredSnapshots(int64_t now_ms);

class SnapshotSweep {
 public:
  SnapshotSweep() = default;
  SnapshotSweep(const SnapshotSweep&) = delete;
  SnapshotSweep& operator=(const SnapshotSweep&) = delete;
  ~SnapshotSweep() { Stop(); }

  // Starts the task unless it runs; now gives Unix ms (empty: the system
  // clock).
  void Start(std::chrono::milliseconds interval = kSweepInterval, std::function<int64_t()> now = {});
  // Ends the task and joins it; nothing when it does not run.
  void Stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool halt_ = false;
  std::thread task_;
};

}  // namespace fernwick::servedlive
