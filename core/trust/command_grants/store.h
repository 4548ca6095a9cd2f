// The page grants store: "grants.json" in the folder "pages" of the
// configuration folder, read once at opening and rewritten whole and
// atomically (temporary file, mode 0600, synced, renamed) after every
// change. It is a versioned file (version 1, minimum reader 1) whose
// "pages" list holds every usable row in the store's order, then every
// entry this version cannot use, unchanged; unknown top-level keys are kept.
// While the file cannot be read or understood every change fails with that
// error and the file is never overwritten. A failed write leaves the store
// as it was. One mutex guards the store; a write happens while it is held.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/trust/command_grants/row.h"
#include "lib/base/error.h"

namespace fernwick::pagegrants {

inline constexpr size_t kMaxRan = 50;

class Store {
 public:
  // Never fails: an error is kept and reported by Err.
  static std::unique_ptr<Store> Open(const std::string& config_dir);

  const std::string& Path() const { return path_; }
  std::optional<base::Error> Err() const;

  std::pair<Row, bool> Get(const std::string& page) const;
  // Every usable row, by lower-cased name, then by path.
  std::vector<Row> Rows() const;
  // Adds or replaces the row of its path (its id recomputed).
  base::Status Put(Row row);
  // Moves the rows at or under old to new (paths cleaned lexically).
  base::Status Rebind(const std::string& old_path, const std::string& new_path);
  // Removes the row with the id: (row, removed, error).
  std::tuple<Row, bool, base::Status> Delete(const std::string& id);
  // Records a run of command; true when it is the first run of it after the
  // page's code was changed from outside.
  base::Result<bool> NoteRun(const std::string& page, const std::string& command, const std::string& code,
                             bool own_save);

 private:
  Store() = default;
  base::Status WriteAllLocked(const std::vector<Row>& rows, const std::vector<json::Value>& kept) const;

  mutable std::mutex mu_;
  std::string path_;
  std::vector<Row> rows_;
  std::vector<json::Value> kept_;
  jsonkeep::Extra extra_;
  std::optional<base::Error> err_;
};

}  // namespace fernwick::pagegrants
