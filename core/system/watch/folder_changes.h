// Whether anything in a few folders changed since the last look: an entry
// made, removed or renamed in one of them, or a file in one written or its
// attributes changed, by any process.
//
// The kernel queues the news of a change (inotify) before the call that
// made it returns, so a look after a change always sees it; a look is one
// read that does not wait. A queue that overflowed counts as a change, and a
// folder that went away (or was moved) makes every look a change from then
// on.
//
// Thread safety: any thread may call Generation.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::filewatch {

class FolderChanges {
 public:
  // Watches folders; errors start with "filewatch:".
  static base::Result<std::unique_ptr<FolderChanges>> Watch(const std::vector<std::string>& folders);
  ~FolderChanges();
  FolderChanges(const FolderChanges&) = delete;
  FolderChanges& operator=(const FolderChanges&) = delete;

  // A number that moves on at each look that finds a change since the one
  // before; the same number while nothing changed.
  uint64_t Generation();

 private:
  explicit FolderChanges(int fd) : fd_(fd) {}

  const int fd_;
  std::mutex mu_;
  uint64_t generation_ = 0;
  bool lost_ = false;  // a folder is no longer watched
};

}  // namespace fernwick::filewatch
