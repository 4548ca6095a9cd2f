// One process-wide lock per written path, and a bulk gate over them all.
//
// Every writer of a served file takes the lock of its resolved write path
// (the text exactly as given) from before its checks until it is done;
// writers of one path queue, writers of different paths run side by side.
// Operations that touch many files at once (moves, trash, page-state moves)
// take the bulk gate instead: it waits until every path lock held at that
// moment is released, and while it is held or awaited no new path lock is
// given out. A path's entry lives only while someone holds or awaits it, so
// the table stays as small as the work in flight.
//
// Lock order: the gate, then the path. A holder of the bulk gate never takes
// a path lock, and a holder of a path lock never takes the bulk gate.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace fernwick::served {

class FilePathLocks;

// A held path lock or bulk gate; released by Release() or on destruction.
class HeldLock {
 public:
  HeldLock() = default;
  HeldLock(HeldLock&& o) noexcept;
  HeldLock& operator=(HeldLock&& o) noexcept;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { Release(); }
  // Releases the lock; later calls do nothing.
  void Release();

 private:
  friend class FilePathLocks;
  HeldLock(FilePathLocks* owner, std::string path, bool bulk) : owner_(owner), path_(std::move(path)), bulk_(bulk) {}
  FilePathLocks* owner_ = nullptr;
  std::string path_;
  bool bulk_ = false;
};

class FilePathLocks {
 public:
  // What the locks hold and await now.
  struct Stats {
    size_t entries = 0;       // paths held or awaited
    size_t held = 0;          // path locks held
    size_t gate_waiting = 0;  // path lockers held back by the bulk gate
    size_t bulk_waiting = 0;  // bulk operations waiting
    bool bulk_held = false;
  };

  // Waits for the gate and then for path's lock.
  HeldLock Lock(const std::string& path);
  // Waits until no path lock is held and takes the bulk gate.
  HeldLock LockBulk();
  Stats stats() const;

 private:
  friend class HeldLock;
  struct Entry {
    bool held = false;
    size_t waiters = 0;
  };
  void Unlock(const std::string& path);
  void UnlockBulk();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  size_t readers_ = 0;  // path locks past the gate, held or awaiting their path
  size_t gate_waiting_ = 0;
  size_t bulk_waiting_ = 0;
  bool bulk_ = false;
  std::unordered_map<std::string, Entry> locks_;
};

// The one instance every served folder shares.
FilePathLocks& PackagePathLocks();

}  // namespace fernwick::served
