// The folders a serve check relates a folder to, indexed once. Relating a
// folder to them then costs the depth of its path and the folders it meets,
// never a walk of every folder, so a start that checks hundreds of folders
// against each other stays linear.
//
// Relations are those of pathrel::Relate: by the cleaned texts, and by file
// identity (device and inode) along each path's ancestors. Each folder's path
// is resolved (pathrel::RealPath) and its ancestors' identities read once,
// when it is added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/system/paths/pathrel.h"

namespace fernwick::appcore {

enum class FolderKind : int { kProtected = 0, kServed = 1, kTrusted = 2, kLocal = 3 };

// One indexed folder related to the folder in question.
struct RelatedFolder {
  pathrel::Relation relation = pathrel::Relation::kApart;  // of the folder in question to it
  std::string path;                                        // resolved
  std::string id, name;
};

class ServeIndex {
 public:
  // Adds a folder of a kind (id and name as the caller knows them; the
  // name is shown in refusals). Reads the disk.
  void Add(FolderKind kind, const std::string& path, std::string id = "", std::string name = "");
  // The folders of a kind related to real (a resolved path), in the order
  // they were added, leaving out any whose id is skip_id (when not empty).
  std::vector<RelatedFolder> Related(FolderKind kind, const std::string& real, const std::string& skip_id = "") const;
  // Whether a folder of kind kServed (other than skip_id) is the same
  // folder as the resolved path: the same text or the same identity.
  bool ServedSame(const std::string& real, const std::string& skip_id = "") const;
  size_t size() const { return entries_.size(); }

 private:
  using Identity = std::pair<uint64_t, uint64_t>;  // device, inode
  struct Entry {
    FolderKind kind;
    std::string path, id, name;
    bool has_identity = false;
    Identity identity{};
  };
  // Every entry index at or above real (x) and at or below it (y), by kind.
  void Collect(const std::string& real, std::map<size_t, std::pair<bool, bool>>& out) const;

  std::vector<Entry> entries_;
  std::map<std::string, std::vector<size_t>> by_text_;       // ordered: a prefix scan finds those below
  std::map<Identity, std::vector<size_t>> by_identity_;      // the folder itself
  std::map<Identity, std::vector<size_t>> below_identity_;   // each strict ancestor of the folder
};

}  // namespace fernwick::appcore
