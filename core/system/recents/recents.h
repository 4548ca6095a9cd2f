// The list of documents the person opened recently, most recent first, kept
// in "recents.json" in the configuration folder.
//
// File form: {"entries": [Entry...]} with two-space indentation and no line
// feed after the closing brace; an empty list is written as []. At most 200
// entries. An unusable file is set aside as "recents.json.corrupt-<unix
// seconds>" (one line on standard error) and the list starts empty. Every
// change is written through before it becomes visible; a failed write leaves
// the list as it was.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::recents {

inline constexpr size_t kMaxEntries = 200;

struct Entry {
  std::string id;         // 16 hexadecimal digits
  std::string path;       // required
  std::string identity;   // file identity as last recorded (optional)
  std::string folder_id;  // the caller's folder id (optional)
  std::string key;        // the caller's key (optional)
  std::chrono::system_clock::time_point opened_at;
  std::string how;        // "file", "served" or "trusted"
};

class Store {
 public:
  // Opens the store in folder; never fails (see the file comment).
  static std::unique_ptr<Store> Open(const std::string& folder);

  // A copy of the entries, most recent first.
  std::vector<Entry> List() const;
  // The first entry with exactly this id.
  std::optional<Entry> Find(const std::string& id) const;
  // Records an open at now: the entry moves (or is added) to the front,
  // taking over the id of an entry with the same path or id.
  base::Status Touch(Entry e, std::chrono::system_clock::time_point now);
  // Removes every entry with this id (writes nothing when none matched).
  base::Status Forget(const std::string& id);
  // Moves entries at or below old_path to new_path.
  base::Status Rebind(const std::string& old_path, const std::string& new_path);

  // The file's path.
  const std::string& path() const { return path_; }

 private:
  explicit Store(std::string path) : path_(std::move(path)) {}
  base::Status WriteRecordLocked(const std::vector<Entry>& entries) const;

  mutable std::mutex mu_;
  std::string path_;
  std::vector<Entry> entries_;
};

// True when id is exactly 16 hexadecimal digits (either case).
bool ValidID(std::string_view id);

}  // namespace fernwick::recents
