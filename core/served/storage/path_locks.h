// One process-wide lock per written path, and a bulk gate over them all.
//
// Every writer of a served file takes the lock of its resolved write path
// (the text exactly as given) from before its checks until it is done;
// writers of one path queue, writers of different paths run side by side.
// Operations that touch many files at once (moves, trash, page-state moves)
// take the bulk gate instead: it waits until every path lock held at that
// moment is released, and while it is held or awaited no new path lock is
// given out. A path's entry lives only while someone holds or awaits it (or
// its tail runs), so the table stays as small as the work in flight.
//
// A holder may leave work running on its path after it lets go (a save's
// new version, written into the history after the save is answered): a
// tail. The next holder of the path, and the bulk gate, wait for it before
// they go on; a holder that takes the tail over instead (LockTakingTail)
// waits for it itself before it changes the path or its history. A tail
// ends by telling the locks (EndTail), which forget it then; its entry
// lives until then.
//
// Lock order: the gate, then the path. A holder of the bulk gate never takes
// a path lock, and a holder of a path lock never takes the bulk gate. A
// tail's work takes neither.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace fernwick::served {

class FilePathLocks;

// Work a path's holder left running on it; Await returns once it ended.
class PathTail {
 public:
  virtual ~PathTail() = default;
  virtual void Await() = 0;
};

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

  // Waits for the gate and then for path's lock, then for its tail.
  HeldLock Lock(const std::string& path);
  // As Lock, but gives the path's tail (null when none) instead of waiting
  // for it: the holder awaits it before it changes the path or its history.
  HeldLock LockTakingTail(const std::string& path, std::shared_ptr<PathTail>* tail);
  // As Lock, for a holder that only reads the page: it does not wait for
  // the tail, which it leaves on the path.
  HeldLock LockLeavingTail(const std::string& path);
  // Waits until no path lock is held and takes the bulk gate, then for
  // every tail.
  HeldLock LockBulk();
  // The holder of path's lock leaves tail on it (in place of any earlier
  // one, which it awaited).
  void SetTail(const std::string& path, std::shared_ptr<PathTail> tail);
  // Told by tail's work once it ended: the path forgets it.
  void EndTail(const std::string& path, const PathTail* tail);
  // Waits for path's tail without taking its lock (for readers of the
  // path's history).
  void AwaitTail(const std::string& path);
  Stats stats() const;

 private:
  friend class HeldLock;
  struct Entry {
    bool held = false;
    size_t waiters = 0;
    std::shared_ptr<PathTail> tail;
  };
  // Erases path's entry when nobody holds, awaits or has left a tail on it.
  void EraseIdle(std::unordered_map<std::string, Entry>::iterator it);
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
