// The AI tools' record store: small facts kept across restarts, one compact
// JSON file per record under the store folder ("aitools" in the
// configuration folder):
//
//   checks/KEY.json    CheckRecord: an agent version passed (or failed) the
//                      containment self-test at a level
//   folders/KEY.json   FolderRecord: the folder a document lets agents use
//   */.tmp-RANDOM      a record being written
//
// KEY is the first 40 hexadecimal digits of the SHA-256 over each part as
// "<length>:<part>," in order. There is no lock and no cache: each record
// lands by a rename, so a reader sees the old or the new record whole, and
// the last writer wins. Reads fail quietly: a missing, unreadable or broken
// record counts as absent.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/time_format.h"

namespace fernwick::aitools {

// The self-test version that counts as current.
inline constexpr int kCurrentTest = 2;
inline constexpr std::string_view kBadFolderRecord = "aitools: a folder record needs a document and an absolute folder";

struct CheckRecord {
  std::string agent;    // "claude", "codex", "agy"
  std::string version;  // the agent program's version text
  std::string level;    // "read" or "change"
  int test = 0;
  std::string program;  // the program that was tested
  bool passed = false;
  std::vector<std::string> leaked;  // what it reached outside the folder
  base::SysTime at;
};

struct FolderRecord {
  std::string document;
  std::string folder;    // absolute
  std::string identity;  // the folder's identity text, may be empty
  std::string level;     // "read", "change" or empty
  base::SysTime at;
};

// The file name of a list of parts: 40 hex digits and ".json".
std::string RecordKey(const std::vector<std::string>& parts);

class Store {
 public:
  // Makes "checks" and "folders" (0700, with missing parents) under dir.
  static base::Result<Store> Open(const std::string& dir);

  const std::string& dir() const { return dir_; }

  // The stored record (empty when none) and whether it is current: read,
  // naming exactly this agent, version and level, and of test version 2.
  std::pair<CheckRecord, bool> Check(const std::string& agent, const std::string& version,
                                     const std::string& level) const;
  base::Status SetCheck(const CheckRecord& r) const;
  // Every readable self-test record, newest first.
  std::vector<CheckRecord> Checks() const;

  // The document's record, and whether there is one with a folder.
  std::pair<FolderRecord, bool> Folder(const std::string& document) const;
  // Refuses an empty document or a folder that is not absolute.
  base::Status SetFolder(const FolderRecord& r) const;
  // Removes the document's record; a missing one is no error.
  base::Status ForgetFolder(const std::string& document) const;
  // Every readable record with a folder, sorted by document.
  std::vector<FolderRecord> Folders() const;

 private:
  explicit Store(std::string dir) : dir_(std::move(dir)) {}
  base::Status Write(const std::string& sub, const std::string& name, const std::string& bytes) const;
  std::vector<std::string> ReadAll(const std::string& sub) const;

  std::string dir_;
};

}  // namespace fernwick::aitools
