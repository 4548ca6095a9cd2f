// The small files of one served folder kept in memory with the facts of
// their answer (entity tag, Last-Modified, media type), so that a repeated
// read of a script, style, icon or font costs no open, read or close.
//
// A kept file is only ever one that was opened with no link on its way
// (its real path is the folder's real path joined with its name). It is
// answered again only while both of these hold:
//   - no folder on its way changed since it was kept (a tripwire over those
//     folders, looked at before every answer, empties the whole cache on any
//     change: a name made, removed or moved, a file written or its status
//     changed, so that a folder swapped for a link is seen at once);
//   - the file, held open since it was kept, still shows the same status:
//     device, inode, size, modification and change times (a write through
//     another name of the file, in a folder nobody watches, changes them).
// A file is kept only once its change time has settled (base::SettledBefore),
// so that a later change at the same size with its times set back by hand
// still stamps another change time. The cache holds at most Limits::entries
// files and Limits::bytes bytes (the oldest kept goes first), the bytes of
// files of at most Limits::file bytes (a larger file is kept by its
// descriptor alone, and sent from it), and watches at most Limits::folders
// folders.
// A name found missing is remembered the same way (at most
// Limits::missing names, the oldest going first) when every folder on its
// way could be watched: a file made under it changes its folder.
// Any number of threads may use it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/served/answers/answers.h"
#include "lib/base/change_tripwire.h"
#include "lib/base/file_identity.h"

namespace fernwick::servedfront {

struct FileCacheLimits {
  size_t entries = 512;  // each holds its file open
  size_t bytes = size_t{32} << 20;
  size_t file = size_t{256} << 10;
  size_t folders = 256;
  size_t missing = 1024;
};

// One kept file: its bytes and what its answer says of it.
struct CachedFile {
  CachedFile() = default;
  CachedFile(const CachedFile&) = delete;
  CachedFile& operator=(const CachedFile&) = delete;
  ~CachedFile();
  int fd = -1;  // the file, held open
  base::FileIdentity id;
  int64_t size = 0;
  std::string bytes;  // all of them, or none for a file larger than Limits::file
  SysTime mod_time{};
  std::string etag;           // the weak tag of its size and time
  std::string last_modified;  // its time as an HTTP date, whole seconds
  std::string type;           // its media type
};

class FileCache {
 public:
  // A cache of the files below root, the folder's real path; one that keeps
  // nothing when the folder or a tripwire cannot be opened.
  FileCache(std::string root, FileCacheLimits limits = {});
  ~FileCache();
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  // The kept file named rel (a clean relative path) while it is still the
  // one on disk (see the file comment); nullptr otherwise.
  std::shared_ptr<const CachedFile> Find(std::string_view rel);
  // Keeps the regular file named rel, open as fd with status st at real
  // path real, when it may be kept (see the file comment); type is its
  // media type. Reads it from fd (never moving fd's offset) and answers the
  // kept file, or nullptr when it was not kept.
  std::shared_ptr<const CachedFile> Keep(const std::string& rel, const std::string& real, int fd, const struct stat& st, std::string type);
  // Whether rel (a clean relative path) was found missing and nothing
  // changed on its way since.
  bool KnownMissing(std::string_view rel);
  // Remembers that rel was found missing, when it may be (see the file
  // comment); looks again first.
  void NoteMissing(const std::string& rel);
  // How many files are kept now.
  size_t size() const;

 private:
  struct Kept {
    std::shared_ptr<const CachedFile> file;
    std::list<std::string>::iterator order;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Map = std::unordered_map<std::string, Kept, NameHash, std::equal_to<>>;
  // Opens the tripwire when there is none; false when it cannot be.
  // REQUIRES: mu_ held alone.
  bool TripwireLocked();
  // Empties the cache and drops the tripwire. REQUIRES: mu_ held alone.
  void ResetLocked();
  // Watches every folder from the root to rel's own. REQUIRES: mu_ held alone.
  bool WatchWayLocked(const std::string& rel);
  // True when a change was seen; the cache is then emptied. REQUIRES: mu_
  // not held.
  bool ResetIfChanged();
  // Forgets rel when it still names file (any file when file is null).
  // REQUIRES: mu_ held alone.
  void EraseLocked(std::string_view rel, const CachedFile* file);

  const std::string root_;
  const FileCacheLimits limits_;
  int root_fd_ = -1;
  mutable std::shared_mutex mu_;
  std::unique_ptr<base::ChangeTripwire> tripwire_;  // null while nothing is kept
  Map files_;
  std::list<std::string> order_;  // names in the order kept, oldest first
  std::unordered_set<std::string> watched_;  // folders the tripwire watches
  std::unordered_set<std::string, NameHash, std::equal_to<>> missing_;  // names found missing
  std::list<std::string> missing_order_;                                 // oldest first
  size_t bytes_ = 0;
  uint64_t generation_ = 0;  // moves on with every reset
};

}  // namespace fernwick::servedfront
