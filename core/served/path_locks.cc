#include "core/served/path_locks.h"

namespace fernwick::served {

HeldLock::HeldLock(HeldLock&& o) noexcept : owner_(o.owner_), path_(std::move(o.path_)), bulk_(o.bulk_) {
  o.owner_ = nullptr;
}

HeldLock& HeldLock::operator=(HeldLock&& o) noexcept {
  if (this != &o) {
    Release();
    owner_ = o.owner_;
    path_ = std::move(o.path_);
    bulk_ = o.bulk_;
    o.owner_ = nullptr;
  }
  return *this;
}

void HeldLock::Release() {
  if (!owner_) return;
  FilePathLocks* owner = owner_;
  owner_ = nullptr;
  if (bulk_) {
    owner->UnlockBulk();
  } else {
    owner->Unlock(path_);
  }
}

HeldLock FilePathLocks::Lock(const std::string& path) {
  std::unique_lock<std::mutex> lock(mu_);
  ++gate_waiting_;
  cv_.wait(lock, [&] { return !bulk_ && bulk_waiting_ == 0; });
  --gate_waiting_;
  ++readers_;
  Entry& e = locks_[path];  // references stay valid: an entry with a waiter is never erased
  ++e.waiters;
  cv_.wait(lock, [&] { return !e.held; });
  --e.waiters;
  e.held = true;
  return HeldLock(this, path, false);
}

void FilePathLocks::Unlock(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = locks_.find(path);
    if (it != locks_.end()) {
      it->second.held = false;
      if (it->second.waiters == 0) locks_.erase(it);
    }
    --readers_;
  }
  cv_.notify_all();
}

HeldLock FilePathLocks::LockBulk() {
  std::unique_lock<std::mutex> lock(mu_);
  ++bulk_waiting_;
  cv_.wait(lock, [&] { return !bulk_ && readers_ == 0; });
  --bulk_waiting_;
  bulk_ = true;
  return HeldLock(this, {}, true);
}

void FilePathLocks::UnlockBulk() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    bulk_ = false;
  }
  cv_.notify_all();
}

FilePathLocks::Stats FilePathLocks::stats() const {
  std::lock_guard<std::mutex> lock(mu_);
  Stats s;
  s.entries = locks_.size();
  for (const auto& [path, e] : locks_)
    if (e.held) ++s.held;
  s.gate_waiting = gate_waiting_;
  s.bulk_waiting = bulk_waiting_;
  s.bulk_held = bulk_;
  return s;
}

FilePathLocks& PackagePathLocks() {
  static FilePathLocks* locks = new FilePathLocks();
  return *locks;
}

}  // namespace fernwick::served
