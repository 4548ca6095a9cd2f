#include "core/shell/shell_api/inbox.h"

namespace fernwick::shellapi {

void Inbox::PutSnapshot(SnapshotView s) {
  {
    std::lock_guard lk(mu_);
    snapshot_ = std::move(s);
  }
  cv_.notify_all();
}

bool Inbox::PutNotice(Notice n) {
  {
    std::lock_guard lk(mu_);
    if (notices_.size() >= kNoticeSlots) return false;
    notices_.push_back(std::move(n));
  }
  cv_.notify_all();
  return true;
}

void Inbox::CloseSnapshots() {
  {
    std::lock_guard lk(mu_);
    snapshots_closed_ = true;
  }
  cv_.notify_all();
}

void Inbox::Wake() {
  {
    std::lock_guard lk(mu_);
    woken_ = true;
  }
  cv_.notify_all();
}

Inbox::Item Inbox::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lk(mu_);
  cv_.wait_until(lk, deadline,
                 [&] { return woken_ || !notices_.empty() || snapshot_.has_value() || snapshots_closed_; });
  Item it;
  if (woken_) {
    woken_ = false;
    it.kind = Item::kWoken;
  } else if (!notices_.empty()) {
    it.kind = Item::kNotice;
    it.notice = std::move(notices_.front());
    notices_.pop_front();
  } else if (snapshot_) {
    it.kind = Item::kSnapshot;
    it.snapshot = std::move(*snapshot_);
    snapshot_.reset();
  } else if (snapshots_closed_) {
    it.kind = Item::kSnapshotsClosed;
  }
  return it;
}

}  // namespace fernwick::shellapi
