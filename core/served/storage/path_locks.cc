#include "core/served/storage/path_locks.h"

#include <utility>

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
  std::shared_ptr<PathTail> tail;
  HeldLock held = LockTakingTail(path, &tail);
  if (tail) tail->Await();
  return held;
}

HeldLock FilePathLocks::LockTakingTail(const std::string& path, std::shared_ptr<PathTail>* tail) {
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
  *tail = e.tail;
  return HeldLock(this, path, false);
}

HeldLock FilePathLocks::LockLeavingTail(const std::string& path) {
  std::shared_ptr<PathTail> left;
  return LockTakingTail(path, &left);
}

void FilePathLocks::EraseIdle(std::unordered_map<std::string, Entry>::iterator it) {
  if (!it->second.held && it->second.waiters == 0 && !it->second.tail) locks_.erase(it);
}

void FilePathLocks::Unlock(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = locks_.find(path);
    if (it != locks_.end()) {
      it->second.held = false;
      EraseIdle(it);
    }
    --readers_;
  }
  cv_.notify_all();
}

void FilePathLocks::SetTail(const std::string& path, std::shared_ptr<PathTail> tail) {
  std::shared_ptr<PathTail> earlier;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = locks_.find(path);
    if (it == locks_.end() || !it->second.held) {
      // (Only the path's holder leaves a tail; one without the lock waits
      // for its own work here instead.)
      earlier = std::move(tail);
    } else {
      earlier = std::exchange(it->second.tail, std::move(tail));
    }
  }
  if (earlier) earlier->Await();
}

void FilePathLocks::EndTail(const std::string& path, const PathTail* tail) {
  std::shared_ptr<PathTail> ended;  // let go of outside the table's lock
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = locks_.find(path);
    if (it == locks_.end() || it->second.tail.get() != tail) return;
    ended = std::move(it->second.tail);
    EraseIdle(it);
  }
  cv_.notify_all();
}

void FilePathLocks::AwaitTail(const std::string& path) {
  std::shared_ptr<PathTail> tail;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = locks_.find(path); it != locks_.end()) tail = it->second.tail;
  }
  if (tail) tail->Await();
}

HeldLock FilePathLocks::LockBulk() {
  std::vector<std::shared_ptr<PathTail>> tails;
  {
    std::unique_lock<std::mutex> lock(mu_);
    ++bulk_waiting_;
    cv_.wait(lock, [&] { return !bulk_ && readers_ == 0; });
    --bulk_waiting_;
    bulk_ = true;
    for (const auto& [path, e] : locks_)
      if (e.tail) tails.push_back(e.tail);
  }
  for (const auto& t : tails) t->Await();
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
