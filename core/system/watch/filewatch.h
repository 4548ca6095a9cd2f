// Watches one file by path and reports when its content changed, when it was
// moved to another path and when it disappeared.
//
// The watcher follows the file itself, not the name: a file renamed or moved
// (or whose folder was renamed) is followed to its new path ("moved"); a file
// replaced under the same name, as an editor's atomic save does, counts as
// "changed"; a file deleted or moved to a trash folder is "missing" (once,
// until it comes back, which is "changed"). Kernel events only say that
// something happened; a fresh look at the file 25 ms after the last event of
// a burst, and at most 150 ms after its first, decides what. Events are
// delivered in order on a channel of capacity 16; none is dropped while the
// watcher runs (only when thousands wait unread is a repeated "changed"
// merged into the one before it).
//
// Every watcher of the process shares one inotify instance and one thread,
// which runs while any watcher is open.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "lib/base/chan.h"
#include "lib/base/error.h"

namespace fernwick::filewatch {

// Event kinds.
inline constexpr std::string_view kChanged = "changed";
inline constexpr std::string_view kMoved = "moved";
inline constexpr std::string_view kMissing = "missing";

struct Event {
  std::string kind;      // kChanged, kMoved or kMissing
  std::string path;      // the watched path; for "moved" the new path
  std::string old_path;  // for "moved" the path before the move
  bool operator==(const Event&) const = default;
};

// How long a burst of kernel events may settle before the file is looked at.
struct Timing {
  std::chrono::milliseconds settle{25};  // after the last event of a burst
  std::chrono::milliseconds burst{150};  // at most after its first; an emptied file waits this long too
};

class Watcher {
 public:
  // Starts watching path (a missing file is no error: its creation is
  // reported as "changed"). Fails only when the kernel facilities cannot be
  // set up.
  static base::Result<std::unique_ptr<Watcher>> Watch(const std::string& path, Timing timing = {});
  ~Watcher();

  // The event channel; closed after Close().
  base::Chan<Event>& Events();
  // The current path (after moves and SetPath).
  std::string Path() const;
  // Retargets the watcher to another path; no event is reported for it.
  void SetPath(const std::string& path);
  // Stops the watcher, waits for its tasks and closes the channel. Idempotent.
  void Close();

  struct State;
  struct Handle;

 private:
  explicit Watcher(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
};

// The absolute path with links resolved (only the folder's when the file
// does not exist); empty stays empty.
std::string CanonicalWatchPath(const std::string& path);
// True when path lies in a trash folder.
bool InTrashPath(std::string_view path);

}  // namespace fernwick::filewatch
