// Inbox: what one event stream waits on. Snapshots take one slot (a newer one
// replaces an unread one); notices queue up to 16 (further ones are dropped
// for this stream, never waited for). Producers never block.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "core/shell/shell_api/wire.h"

namespace fernwick::shellapi {

inline constexpr size_t kNoticeSlots = 16;

class Inbox {
 public:
  void PutSnapshot(SnapshotView s);
  // False when the queue is full or notices were closed.
  bool PutNotice(Notice n);
  // No more snapshots will come: the stream ends as when the core quits.
  void CloseSnapshots();
  // Wakes the waiter to look at its own stop conditions.
  void Wake();

  struct Item {
    enum Kind { kTimeout, kWoken, kSnapshot, kNotice, kSnapshotsClosed } kind = kTimeout;
    SnapshotView snapshot;
    Notice notice;
  };
  // Waits until deadline for the next item; a notice comes before a snapshot.
  Item WaitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<SnapshotView> snapshot_;
  std::deque<Notice> notices_;
  bool snapshots_closed_ = false;
  bool woken_ = false;
};

}  // namespace fernwick::shellapi
