// A tripwire over folders: it trips when anything in a watched folder
// changes (a name made, removed or moved in it, a file in it written or its
// status changed, the folder itself moved or removed). The kernel records
// the change before the call that made it returns, so a look after that
// call sees it: a cache that looks before every answer never answers from
// before a change it could see.
//
// Pending() is one system call when nothing changed and may be called from
// any thread; Watch and Drain must not run at the same time as each other
// or as Pending (the caller's lock orders them).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "lib/base/error.h"

namespace base {

class ChangeTripwire {
 public:
  // A tripwire that watches nothing yet; fails when the system gives none,
  // or when 32 of this process are open (each takes one of the account's
  // few inotify instances).
  static Result<std::unique_ptr<ChangeTripwire>> Open();
  ~ChangeTripwire();
  ChangeTripwire(const ChangeTripwire&) = delete;
  ChangeTripwire& operator=(const ChangeTripwire&) = delete;

  // Watches the folder at path, which must be a folder itself and not a
  // link to one; false when it cannot be watched.
  bool Watch(const std::string& path);
  // True when a change was recorded since the last Drain (also when the
  // look itself fails).
  bool Pending() const;
  // Forgets the recorded changes.
  void Drain();
  // How many folders Watch was given successfully (each counted once).
  size_t watched() const { return watched_; }

 private:
  explicit ChangeTripwire(int fd) : fd_(fd) {}
  int fd_;
  size_t watched_ = 0;
  int last_wd_ = 0;
};

// A tripwire over a few files and the ways to them: it trips when a watched
// file is written or its status changed through any of its names, when an
// entry on the way to one (a folder above it, or its own name) is made,
// removed, moved or changed in status, and when anything in a watched
// folder changes. Changes to other entries of the folders on a way pass it
// by; Tripped reads and drops their news when any is queued.
//
// Thread safety: every method may be called from any thread.
class WayTripwire {
 public:
  // Counts among the tripwires of ChangeTripwire::Open.
  static Result<std::unique_ptr<WayTripwire>> Open();
  ~WayTripwire();
  WayTripwire(const WayTripwire&) = delete;
  WayTripwire& operator=(const WayTripwire&) = delete;

  // Watches the file at path itself (a link itself, not what it names);
  // false when it cannot be watched.
  bool WatchFile(const std::string& path);
  // Watches every entry of the folder at path (not a link to one).
  bool WatchFolder(const std::string& path);
  // Watches the way to path from the root folder down, path's own name
  // among it (path itself need not exist): its entries made, removed, moved
  // or changed in status, not written (WatchFile sees that); false when a
  // folder on the way cannot be watched.
  bool WatchWay(const std::string& path);
  // Watches the way to path as WatchWay does, but every folder above path's
  // own is watched by itself alone (moved or removed), not for its entries:
  // the churn of other names in a busy folder on the way (/tmp, a home
  // folder) then queues nothing. A folder on the way cannot be swapped for
  // a link or another folder without being moved or removed first. path's
  // own name is watched in its folder as by WatchWay.
  bool WatchWayItself(const std::string& path);
  // True once anything watched changed (also when a look fails); it stays
  // tripped.
  bool Tripped();
  // How many files and folders are watched.
  size_t watched() const;

 private:
  explicit WayTripwire(int fd) : fd_(fd) {}
  // Watches path; every entry of it matters when all is set, else only
  // the entry name (none: the watched thing itself). REQUIRES: mu_ held.
  bool AddLocked(const std::string& path, bool all, const std::string& name, uint32_t only = 0);
  // Reads the queued news and trips on any that matters. REQUIRES: mu_ held.
  void ReadLocked();

  const int fd_;
  mutable std::mutex mu_;
  struct Watched {
    bool all = false;
    std::set<std::string, std::less<>> names;
  };
  std::map<int, Watched> watches_;  // by watch descriptor
  std::atomic<bool> tripped_{false};
};

}  // namespace base
