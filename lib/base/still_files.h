// Files known to be unchanged since they were last looked at, told with
// one status call on a descriptor held open instead of one on the path: a
// cache that keeps what it read of a file asks Still(path) before every
// answer, and once its own status call found the file as it was read,
// hands that status to Watch(path, seen).
//
// A file counts as still once its way from the root folder and the file
// itself are watched (a WayTripwire), and, watched, it has no link on its
// way and shows the status `seen`; it stays so while nothing watched
// changes (its name or a folder above it made, removed or moved, the file
// written or its status changed) and the descriptor held on it still shows
// that status (device, inode, size, modification and change times: a write
// no watch is told of, through a mapping, still moves them). The kernel
// records a change before the call that made it returns, so Still after
// that call says false. A change on a way forgets every file; files are
// watched again by the next Watch of each. At most kMaxFiles files are
// watched at once (each holds a descriptor): watching another forgets the
// one asked about least recently, so that files a caller stopped asking
// about give way to those it asks about now.
//
// Any number of threads may use it at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "lib/base/change_tripwire.h"
#include "lib/base/stat_info.h"

namespace base {

// The look at the watches that the Still calls of one answer share: the
// first of them looks, each later one takes what it found (the answer is
// then as of that look) and looks only at its own file's descriptor. For
// one thread and one answer; it may be passed to several StillFiles, each
// of which looks once for itself.
struct StillLook {
  uint64_t wire = 0;  // the tripwire the look found untripped; 0: none yet
};

class StillFiles {
 public:
  static constexpr size_t kMaxFiles = 64;
  StillFiles();
  ~StillFiles();
  StillFiles(const StillFiles&) = delete;
  StillFiles& operator=(const StillFiles&) = delete;

  // The StillFiles of the process, which the caches of files that one
  // answer checks together share, so that one look serves all of them.
  static StillFiles& Shared();

  // Whether path was watched and neither it nor its way changed since (as
  // of look, when given, the look it holds).
  bool Still(const std::string& path, StillLook* look = nullptr);
  // Watches path; it is still from here on when, watched, it has no link on
  // its way and its status shows seen's device, inode, size and
  // modification and change times.
  void Watch(const std::string& path, const FileInfo& seen);

 private:
  // REQUIRES: mu_ held.
  void ResetLocked();
  // REQUIRES: mu_ held. Forgets the file asked about least recently.
  void ForgetOldestLocked();

  std::mutex mu_;
  std::unique_ptr<WayTripwire> wire_;  // null while nothing is watched
  uint64_t wire_number_ = 0;           // wire_'s, unique in the process
  struct Held {
    int fd = -1;  // O_PATH, on the file as watched
    FileInfo seen;
    uint64_t asked = 0;  // asks_ when it was last watched or found still
  };
  std::unordered_map<std::string, Held> still_;
  uint64_t asks_ = 0;
  // Paths found with a link on their way or not a plain file, while
  // their way stays watched.
  std::unordered_set<std::string> refused_;
  // When no tripwire could be had: tried again a while later.
  std::chrono::steady_clock::time_point retry_at_{};
};

}  // namespace base
