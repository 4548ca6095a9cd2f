// The code of app documents as they lie on disk, remembered by the file's
// identity (device, inode, size, modification and change times) so that a
// check of an unchanged document does not read and hash it again. A file
// changed within the last 2 seconds of its reading is not remembered: two
// writes in one tick of the file system's clock would look the same.
// At most 64 documents are remembered; the oldest goes first. A document
// found unchanged is watched (the process's base::StillFiles, which the
// other caches of a call's files share): while nothing on its way changes,
// its next check looks at a descriptor held on it, not its path.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "core/apps/bridge/check_result.h"
#include "lib/base/still_files.h"

namespace fernwick::appbridge {

inline constexpr size_t kMaxDiskCodes = 64;

class DiskCodes {
 public:
  // The document's code; with_bytes: its bytes too (always read again).
  DiskCode Of(const std::string& path, bool with_bytes);
  // The document's code when it is known without reading the file (its
  // remembered code, the file watched still since, as of look when given);
  // nothing otherwise.
  std::optional<DiskCode> Known(const std::string& path, base::StillLook* look = nullptr) {
    return StillCode(path, look);
  }

 private:
  struct Key {
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    std::string path;
    Key key;
    std::string hash;
    std::vector<std::string> can;
  };
  // The remembered entry of path as it is, when path is watched still.
  std::optional<DiskCode> StillCode(const std::string& path, base::StillLook* look = nullptr);

  std::mutex mu_;
  std::list<Entry> entries_;  // newest first
  base::StillFiles& still_ = base::StillFiles::Shared();
};

// Reads and hashes the document at path now (no cache).
DiskCode ReadDiskCode(const std::string& path);

}  // namespace fernwick::appbridge
