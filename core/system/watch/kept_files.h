// Small files below one folder kept in memory with the texts of their
// answer (a tag, a date, a media type, made by the keeper), so that a
// repeated read of a script, style, icon or font costs no open, read or
// close: a look at a tripwire and one status call on the held file.
//
// A kept file is only ever one opened with no link on its way (its real
// path is the folder joined with its name, and after the way is watched the
// name still leads there with no link). It is answered again only while
// both of these hold:
//   - nothing on its way changed since it was kept: its name is watched in
//     its folder (made, removed, moved, its status changed) and every folder
//     above by itself (moved or removed: none can be swapped for a link or
//     another folder without that), so that a name or a folder swapped,
//     moved or removed is seen at once; any such change empties the whole
//     cache;
//   - the file, held open since it was kept, still shows the same status:
//     device, inode, size, modification and change times (a write through
//     any name of the file changes them).
// A file is kept only once its change time has settled
// (base::SettledBefore), so that a later change at the same size with its
// times set back by hand still stamps another change time. The cache holds
// at most KeptFileLimits::entries files and ::bytes bytes (the oldest kept
// goes first), the bytes of files of at most ::file bytes (a larger file is
// kept by its descriptor alone, and sent from it), and at most ::watches
// watched folders; all caches of a process together hold at most
// 1,024 files and 128 MiB (SetProcessBound).
// A name found missing is remembered the same way (at most ::missing names,
// the oldest going first) when every folder on its way could be watched:
// a file made or moved in under it changes an entry on the way.
// Changes to other entries of the folders on a way (a log written beside
// a kept file, names coming and going in /tmp) leave the kept files alone,
// and above a file's own folder they queue nothing to read.
// Any number of threads may use it at once.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "lib/base/change_tripwire.h"
#include "lib/base/file_identity.h"

namespace fernwick::filewatch {

struct KeptFileLimits {
  size_t entries = 512;  // each holds its file open
  size_t bytes = size_t{32} << 20;
  size_t file = size_t{256} << 10;
  size_t watches = 256;
  size_t missing = 1024;
};

// What a keeper says of a file's answer, made from its status when kept.
struct KeptFacts {
  std::string tag;   // its entity tag
  std::string date;  // its Last-Modified, or empty
  std::string type;  // its media type, or empty
  unsigned marks = 0;  // the keeper's own marks of its answer
};

// One kept file: its bytes and what its answer says of it.
struct KeptFile {
  KeptFile() = default;
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;
  ~KeptFile();
  int fd = -1;  // the file, held open (its offset is never used)
  base::FileIdentity id;
  struct stat st {};  // its status when kept (the same as id's)
  int64_t size = 0;
  std::string bytes;  // all of them, or none for a file larger than the limit
  std::chrono::system_clock::time_point mod_time{};
  KeptFacts facts;
  // Whether its bytes are held (else it is sent from fd).
  bool whole() const { return static_cast<int64_t>(bytes.size()) == size; }
};

class KeptFiles {
 public:
  // A cache of the files below root, a folder's real path ("/" for names
  // that are whole paths without their leading slash).
  explicit KeptFiles(std::string root, KeptFileLimits limits = {});
  ~KeptFiles();
  KeptFiles(const KeptFiles&) = delete;
  KeptFiles& operator=(const KeptFiles&) = delete;

  // The kept file named rel (a clean relative path) while it is still the
  // one on disk (see the file comment); nullptr otherwise.
  std::shared_ptr<const KeptFile> Find(std::string_view rel);
  // Find and KnownMissing in one look at the tripwire.
  struct Look {
    std::shared_ptr<const KeptFile> file;
    bool missing = false;
  };
  Look Lookup(std::string_view rel);
  // Keeps the regular file named rel, open as fd with status st at real
  // path real, when it may be kept (see the file comment), with facts.
  // Reads it from fd (never moving fd's offset) and answers the kept file,
  // or nullptr when it was not kept.
  std::shared_ptr<const KeptFile> Keep(const std::string& rel, const std::string& real, int fd, const struct stat& st,
                                       KeptFacts facts);
  // Whether rel (a clean relative path) was found missing and nothing
  // changed on its way since.
  bool KnownMissing(std::string_view rel);
  // Remembers that rel was found missing, when it may be (see the file
  // comment); looks again first.
  void NoteMissing(const std::string& rel);
  // How many files are kept now.
  size_t size() const;

  // All caches of the process together hold at most files files and bytes
  // bytes (1,024 and 128 MiB unless set): past them a cache lets its own
  // oldest go to keep another, and keeps nothing when it holds none.
  static void SetProcessBound(size_t files, size_t bytes);
  // How many files all caches of the process hold now (answers under way
  // may hold a file a cache let go).
  static size_t HeldByProcess();

 private:
  struct Kept {
    std::shared_ptr<const KeptFile> file;
    std::list<std::string>::iterator order;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Map = std::unordered_map<std::string, Kept, NameHash, std::equal_to<>>;
  // The path rel names.
  std::string PathOf(std::string_view rel) const;
  // Opens the tripwire when there is none; false when it cannot be.
  // REQUIRES: mu_ held alone.
  bool TripwireLocked();
  // Empties the cache and drops the tripwire. REQUIRES: mu_ held alone.
  void ResetLocked();
  // Watches the way to rel, within the bound. REQUIRES: mu_ held alone.
  bool WatchWayLocked(const std::string& rel);
  // True when a change was seen; the cache is then emptied. REQUIRES: mu_
  // not held.
  bool ResetIfChanged();
  // Forgets rel when it still names file (any file when file is null).
  // REQUIRES: mu_ held alone.
  void EraseLocked(std::string_view rel, const KeptFile* file);

  const std::string prefix_;  // the root with a slash at its end
  const KeptFileLimits limits_;
  mutable std::shared_mutex mu_;
  std::unique_ptr<base::WayTripwire> tripwire_;  // null while nothing is kept
  Map files_;
  std::list<std::string> order_;  // names in the order kept, oldest first
  std::unordered_set<std::string, NameHash, std::equal_to<>> missing_;  // names found missing
  std::list<std::string> missing_order_;                                 // oldest first
  size_t bytes_ = 0;
  uint64_t generation_ = 0;  // moves on with every reset
};

}  // namespace fernwick::filewatch
