// The service grants store: services/grants.json under the configuration
// folder, a versioned file (version 1, minReader 1) of standing answers.
//
// Rows that do not load (not a row object, a key missing, an id that is not
// the derived one, an answer other than "allow" or "never") are kept as read
// and written back after the loaded rows on every rewrite; they are never
// matched, listed or changed, except that a Put or delete for the same pair,
// caller or service drops them too. Top-level keys the store does not know
// are written back. A store whose file could not be opened (unreadable, or
// written by a newer Fernwick) answers reads from nothing and refuses every
// change with the opening error, so that file is never overwritten.
//
// Every operation holds the store's one lock throughout, the file write
// included; results are copies.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/service_grants/row.h"
#include "core/shared/json_extras/record_extra.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::svcgrants {

inline constexpr std::string_view kNoSettingsFolderText = "svcgrants: Fernwick has no settings folder";

class Store {
 public:
  // Reads config_dir/services/grants.json (a missing file is an empty
  // store); never absent: a failure to open is Err().
  static std::unique_ptr<Store> Open(const std::string& config_dir);

  const std::string& Path() const { return path_; }
  // The error of opening, if any.
  std::optional<base::Error> Err() const;

  // The first loaded row with exactly this service id and caller origin.
  std::optional<Row> Get(std::string_view service_id, std::string_view caller_origin) const;
  // For each non-empty origin in order, the first row of the service with
  // exactly that origin; the first origin that has one wins.
  std::optional<Row> Match(std::string_view service_id, const std::vector<std::string>& caller_origins) const;
  // The row of the service that governs a page at path, whatever its
  // answer: its "file:" row, else the row of its own folder, else the
  // recursive folder row of the longest folder that contains it.
  std::optional<Row> MatchForPath(std::string_view service_id, std::string_view path) const;
  // Whether an "allow" row of any service covers a page at path.
  bool HasActiveGrantForPath(std::string_view path) const;
  // The loaded rows, by service name, then caller label (both ignoring
  // case), then caller origin.
  std::vector<Row> List() const;
  std::vector<Row> ListForService(std::string_view service_id) const;

  // Stores row under its derived id, in place of the first row for the
  // same pair or at the end.
  base::Status Put(Row row);
  // Removes the first loaded row with this id; nullopt when none.
  base::Result<std::optional<Row>> Delete(std::string_view id);
  // Removes every row of this caller origin (only "allow" rows when
  // allow_only); gives the loaded rows removed.
  base::Result<std::vector<Row>> DeleteForCaller(std::string_view caller_origin, bool allow_only);
  // Removes every row of this service.
  base::Status DeleteForService(std::string_view service_id);

 private:
  Store() = default;
  // Writes both lists; only when that worked do they become the store's.
  // REQUIRES: mu_ held.
  base::Status CommitLocked(std::vector<Row> rows, std::vector<json::Value> kept);

  mutable std::mutex mu_;
  std::string path_;
  std::vector<Row> rows_;
  std::vector<json::Value> kept_;  // rows that did not load, as read
  jsonkeep::Extra extra_;          // top-level keys beside grants, version and minReader
  std::optional<base::Error> err_;
};

// Whether path is folder or lies below it, both cleaned lexically; false
// when either is empty. "/a" does not contain "/ab/x.html".
bool Inside(std::string_view folder, std::string_view path);

}  // namespace fernwick::svcgrants
