// The power grants store: the person's answers to the power questions of
// installed apps, kept in "grants-v2.json" in the configuration folder's
// "apps" folder (a versioned JSON file, version 2, minReader 2, whose
// "grants" lists the rows of grant.h in stored order). The version-1
// "grants.json" beside it is taken over once (grants_migrate.cc) and never
// written.
//
// Invariants of the rows: every app id is an install id, every answer
// "allow" or "never", no power is "ai-hourly" or "files-keep", and a never
// row has no code, no root and typed false. Rows of the file that break
// them are dropped on reading (gone at the next write); unknown top-level
// keys of the file and unknown keys of a row are written back.
//
// Every change is written before it is visible in memory; a failed write
// leaves the rows as they were. Thread-safe: each operation takes the
// store's one lock for its whole work, the write included; Delete calls its
// match under that lock, so the match must not call back into the store.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/apps/store/grant.h"
#include "core/apps/store/record.h"
#include "lib/base/error.h"
#include "lib/base/file_util.h"

namespace fernwick::pageapps {

class Store;

inline constexpr std::string_view kGrantsFile = "grants-v2.json";
inline constexpr std::string_view kGrantsV1File = "grants.json";

class Grants {
 public:
  // Opens the grants of config_dir after `apps` was opened: sweeps leftovers
  // of interrupted writes, then without the file takes over the version-1
  // answers of every app (its failure fails the opening) and writes the file
  // even when nothing came over; with it, reads it ("pageapps: <path>:
  // <cause>" when it needs a newer reader or does not parse). Then the apps
  // that `apps` took over from its own version-1 file and that have no row
  // get their version-1 answers (a failure there is ignored).
  static base::Result<std::unique_ptr<Grants>> Open(const std::string& config_dir, const Store& apps);

  // The rows of the app, in stored order.
  std::vector<Grant> Rows(const std::string& app_id) const;
  // Every app's rows, in stored order within each app (one pass).
  std::map<std::string, std::vector<Grant>> RowsByApp() const;
  // Stores the person's answer for the app (now, in UTC, without root).
  base::Status Answer(const Record& app, const std::string& power, const std::string& scope,
                      const std::string& answer, bool typed, const std::string& code);
  // Stores one row (Supersedes tells which rows it replaces) at the end. A
  // row that breaks the invariants once its power is filed and a never
  // stripped: "pageapps: bad grant {...}", nothing written.
  base::Status Put(Grant g);
  // Removes every row match selects and gives them; writes only when one
  // was removed.
  base::Result<std::vector<Grant>> Delete(const std::function<bool(const Grant&)>& match);
  // Removes the app's allows of the powers bound to its file ("full-access",
  // "files", "clipboard-read"); gives their names, sorted, without repeats.
  base::Result<std::vector<std::string>> DropForNewFile(const std::string& app_id);

  const std::string& path() const { return path_; }
  // Tests only: called before each step of every later write.
  void SetFaultHookForTesting(std::function<base::Status(base::WriteStep)> hook);

 private:
  Grants() = default;
  // REQUIRES: mu_ held (or the store not shared yet).
  base::Status WriteLocked(const std::vector<Grant>& rows) const;
  // Takes over the version-1 rows of the apps `want` accepts.
  base::Status MigrateV1Locked(const std::function<bool(const std::string& id)>& want);

  mutable std::mutex mu_;
  std::string config_dir_, path_, v1_path_;
  std::vector<Grant> rows_;
  jsonkeep::Extra extra_;
  std::function<base::Status(base::WriteStep)> fault_hook_;
};

// Adds g to rows the way Grants::Put does: the rows it supersedes go, g is
// appended.
void AddRow(std::vector<Grant>& rows, Grant g);

}  // namespace fernwick::pageapps
