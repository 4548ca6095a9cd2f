// The values of document access: the fixed texts of its plain refusals,
// what a save and a data write take and what a write did, one version in a
// history listing and a page of them, and a refusal told apart by kind.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/versions/change.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::flows {
namespace access {

inline constexpr std::string_view kStaleText = "document changed since it was read";
inline constexpr std::string_view kReadRequiredText = "the write would remove data that was not read";
inline constexpr std::string_view kNotKept = "the current version could not be kept";
inline constexpr std::string_view kTooLarge = "document too large";
inline constexpr std::string_view kNotComplete = "not a complete HTML document";
inline constexpr std::string_view kNotReachable = "document not reachable";
inline constexpr std::string_view kNoApiRules = "document has no api rules tag";
inline constexpr std::string_view kNoServedFolders = "no served folders";
inline constexpr std::string_view kNoServedPatches = "a served folder takes no data patches";
inline constexpr std::string_view kNoVersionStore = "no version store";

// A whole new document.
struct Save {
  std::string html;
  std::string if_match;  // the entity tag the writer read
  std::string save_id;   // the writer's id of this save
};

// Page data (or a sheet patch, used instead when not empty).
struct DataWrite {
  std::string data;
  std::string patch;
  std::string if_match;
};

// What a write did.
struct Result {
  std::string etag;          // of the document after the call
  bool changed = false;      // the stored bytes differ from those before
  std::string undo_version;  // the version holding the replaced bytes ("" when nothing was written)
  bool stale = false;        // a sheet patch left computed values to recalculate
};

// One version in a history listing.
struct HistoryItem {
  std::string id;
  std::string created_at;  // UTC with milliseconds (HistoryInstant)
  int64_t size = 0;
  std::string kind;
  bool pinned = false;
  std::optional<versions::Change> change;
  bool restorable = false;
};
// {"id","createdAt","size","kind","pinned" (when true),"change" (when any),"restorable"}.
json::Value HistoryItemJSON(const HistoryItem& item);

// One page of a history and the cursor of the next ("" when no more).
struct HistoryPage {
  std::vector<HistoryItem> items;
  std::string next;
};

enum class Kind { kPlain, kStale, kReadRequired, kDataRefused };

// A refusal of document access.
struct Error {
  Kind kind = Kind::kPlain;
  base::Error err;
  std::string etag;                // kStale, kReadRequired: of the stored document
  std::string save_id;             // kStale: the save that produced the stored bytes, when known
  std::string message;             // kReadRequired, kDataRefused
  int64_t items = 0, values = 0;   // kReadRequired
  std::vector<std::string> paths;  // kReadRequired
  int status = 0;                  // kDataRefused: an HTTP status
  std::string code;                // kDataRefused
  bool rules = false;              // kDataRefused: the page's own data rules are at fault
};
template <typename T>
using Outcome = std::expected<T, Error>;

// A plain refusal.
Error Plain(base::Error err);

}  // namespace access

}  // namespace fernwick::flows
