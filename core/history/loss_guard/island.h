// A page's data island: the one ordered Object through which the guard sees
// a page's data.
//
// An island is {"api": <the page's data as its rules tag reads it, sheets in
// their digest view>, "@codecs": {"api": {<key>: <codec>}} (only when a codec
// reads some key), "@form": "stored"}. Islands are read from the page's
// stored form: a block-editor page that carries its live page tag (it holds
// "merge=" and has a page revision) is read without that tag. An island whose
// "@form" is not "stored" was composed elsewhere; NormalizeComposedBaseline
// brings it into the stored form. Nothing here keeps state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/rules/read_document.h"
#include "core/data/values/value.h"
#include "core/history/loss_guard/changed_list.h"
#include "core/history/loss_guard/island_keys.h"
#include "lib/base/error.h"

namespace fernwick::dataapi {
class ListRecord;
}  // namespace fernwick::dataapi

namespace fernwick::dataguard {

// The page's stored form: without its live page tag when the bytes hold
// "merge=" and have a page revision, else the bytes themselves.
std::string StoredPage(std::string_view page);
// The island of a guard read of a page's stored form (nullopt when it found
// no rules tag or its rules read no data).
std::optional<dataapi::Value> IslandOfGuardRead(dataapi::GuardRead read);
// The page's island; nullopt when the page has no rules tag or its rules read
// no data; the read's error otherwise.
base::Result<std::optional<dataapi::Value>> ExtractIsland(std::string_view page);

// A page's island and what reading a later version of the page from it
// needs (null when a later version must be read whole).
struct RecordedIsland {
  base::Result<std::optional<dataapi::Value>> island;
  std::shared_ptr<const dataapi::ListRecord> record;
};

// The island of a later version of a page, read from the earlier island.
struct ChangedIsland {
  dataapi::Value island;
  ListSplice splice;
  std::shared_ptr<const dataapi::ListRecord> record;
};

// ExtractIsland(page), and the page's record when it has one (never for a
// page that may carry page state).
RecordedIsland ExtractIslandRecorded(std::string_view page);
// The same, given look, the page's dataapi::LookThrough, and whether page
// holds kMergeMarker (found in that pass).
RecordedIsland ExtractIslandRecorded(std::string_view page, const dataapi::PageLook& look, bool merge);
// The text whose presence marks a page that may carry page state.
inline constexpr std::string_view kMergeMarker = "merge=";
// The island of page, a later version of before, read from before_island
// and the record its read left; nullopt when it cannot be read that way.
std::optional<ChangedIsland> ExtractIslandChanged(const dataapi::ListRecord& record, std::string_view before,
                                                  const dataapi::Value& before_island, std::string_view page);
// A copy of an Object with "@form" set to "stored" (its place kept, else
// appended); any other value unchanged.
dataapi::Value StoredIsland(const dataapi::Value& v);
// Whether StoredIsland(v) would answer v itself, member for member in the
// same order (v is not an Object, or an Object in the stored form without
// array-index keys), so that v can be used in its place.
bool IsStoredIsland(const dataapi::Value& v);
// The island in stored form when it is a composed island and the page has a
// page revision: texts holding "merge=" in their stored form and "@form" set.
// nullopt when the island is left as it is.
std::optional<dataapi::Value> NormalizeComposedBaseline(const dataapi::Value& island, std::string_view page);
// Whether an If-Match value names one exact version (not empty, not "*", not
// weak, not a list).
bool NamesExactVersion(std::string_view if_match);

}  // namespace fernwick::dataguard
