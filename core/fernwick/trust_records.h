// The trust record store of the configuration folder ("trust"), as far as the
// command line writes it: a file's "mine" record (the person's own file), its
// first-sight record, trusted code hashes and the developer marker.
//
// Layout: one subfolder per record kind ("mine", "answers", "codes", "seen",
// mode 0700); each record is a JSON file named by the SHA-256 hex of its key
// (the closed path, or the code hash); "developer" is a marker file. Every
// record is written whole through a rename.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::fernwick {

struct MineRecord {
  std::string path;
  std::string how;
  bool marked = false;
  std::vector<std::string> codes;
};

class TrustRecords {
 public:
  // Opens the store in folder, creating its subfolders.
  static base::Result<TrustRecords> Open(const std::string& folder);

  // The first-sight record's downloaded flag, when one exists for path.
  std::optional<bool> SeenDownloaded(const std::string& path) const;
  // Records the first sight of path unless one is recorded.
  base::Status NoteSeen(const std::string& path, bool downloaded);
  // The path's "mine" record, when one exists.
  std::optional<MineRecord> PathTrust(const std::string& path) const;
  // Writes the path's "mine" record (known codes kept) and removes its answer.
  base::Status TrustPath(const std::string& path, bool marked, const std::string& how);
  // Trusts hash and adds it to the codes of the path's "mine" record.
  base::Status TrustCodeViaPath(const std::string& hash, const std::string& path, const std::string& how);
  // True when hash is trusted.
  bool CodeTrusted(const std::string& hash) const;
  // Removes the path's "mine" and answer records and, when given, hash's.
  base::Status Forget(const std::string& path, const std::string& hash);
  base::Status SetDeveloper(bool on);
  bool Developer() const;

 private:
  explicit TrustRecords(std::string folder) : folder_(std::move(folder)) {}
  std::string RecordPath(const char* kind, const std::string& key) const;
  std::string folder_;
};

// The path with its links resolved; when that fails, made absolute and
// cleaned.
std::string ClosedPath(const std::string& path);

}  // namespace fernwick::fernwick
