// The folder watcher of one served folder: it lists the whole folder again
// and again (by status only, never following links, skipping hidden
// entries and "node_modules", "sites-versions", "tailwindcss", "Thumbs.db")
// and reports a path added or changed once it has held still for at least
// a second (two listings), a removed one at once.
//
// What cannot be read is not taken for gone: a folder that cannot be
// listed, or an entry whose status cannot be read (other than because it
// no longer exists), keeps its known entry and known subtree for that
// listing. Only a path missing from a parent that was listed is removed.
//
// Examine runs on the watch set's one task (watch_set.h); the watcher's
// tables are touched only there and by Prime before the watcher joins it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::servedwatch {

struct WatchEntry {
  bool is_dir = false;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const WatchEntry&) const = default;
};

// One entry of a folder as the lister saw it.
struct DirEntry {
  std::string name;
  std::optional<WatchEntry> entry;  // none: its status could not be read (it still exists)
};

// Lists one folder (absolute path); the entries that vanished while being
// looked at are left out. An error: the folder could not be listed.
using Lister = std::function<base::Result<std::vector<DirEntry>>(const std::string& dir)>;
// The lister of the file system: readdir and lstat beside it.
base::Result<std::vector<DirEntry>> ListFolder(const std::string& dir);

struct WatcherHooks {
  // A settled change ("add", "addDir", "change", "unlink", "unlinkDir").
  std::function<void(const std::string& event, const std::string& rel)> change;
  // A script or style file ("add", "change", "unlink") and its entry.
  std::function<void(const std::string& event, const std::string& rel, const WatchEntry& e)> file_changed;
  // A page changed: its bytes, to catch its data-loss guard record up.
  std::function<void(const std::string& rel, const std::string& bytes)> catch_up;
  // A page added, changed or removed outside the commit host.
  std::function<void(const std::string& event, const std::string& rel)> observe;
};

class RootWatcher {
 public:
  RootWatcher(std::string root_id, std::string base_dir, WatcherHooks hooks, Lister list = ListFolder);

  const std::string& root_id() const { return root_id_; }
  const std::string& base_dir() const { return base_dir_; }

  // The folder now, by relative path (see the file comment).
  std::map<std::string, WatchEntry> Snapshot() const;
  // Takes the first listing as known (nothing is reported for it).
  void Prime();
  // One listing at tick (ms, any steady origin): settles and reports.
  void Examine(int64_t tick_ms);

 private:
  struct Pending {
    WatchEntry entry;
    std::string event;
    int64_t since = 0;
  };
  void Publish(const std::string& event, const std::string& rel, const WatchEntry& e);

  std::string root_id_;
  std::string base_dir_;
  WatcherHooks hooks_;
  Lister list_;
  std::map<std::string, WatchEntry> known_;
  std::map<std::string, Pending> pending_;
};

// Whether a relative path is never watched.
bool WatcherIgnored(std::string_view rel);
// Whether a relative path ends in ".js", ".css" or ".mjs" (any case).
bool IsWatchedAssetName(std::string_view rel);

}  // namespace fernwick::servedwatch
