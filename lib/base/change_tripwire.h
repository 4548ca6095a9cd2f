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

#include <cstddef>
#include <memory>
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

}  // namespace base
