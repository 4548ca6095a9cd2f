// Sheet fields of a data island, compared through their row digests.
//
// An island declares codec fields under "@codecs": data key -> Object from
// field name to codec name ("sheet"). A sheet field holds the sheet codec's
// digest view: a list of tab Objects {"id", "name", "cols", "rows"} whose
// rows are six-entry row digests [id, filled, length, row hash, column hash,
// mask]. Tabs are matched to tabs and rows to rows (by id and content, by id,
// by content, then id-less entries in order), and each before row is judged
// "same", "modification" or "destruction" by the row-change rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/values/value.h"

namespace fernwick::dataguard {

// The codec name that marks a sheet field.
inline constexpr std::string_view kSheetCodec = "sheet";

// What tabs and rows are matched by.
struct MatchKey {
  std::string id;  // may be empty
  std::string content;
};

// The judgement of one before row.
struct CodecRowChange {
  const dataapi::Value* tab = nullptr;  // the before tab Object
  int64_t tab_index = 0;                // among the before tabs
  int64_t row_index = 0;                // among that tab's rows
  const dataapi::Value* before = nullptr;  // the before row digest
  const dataapi::Value* now = nullptr;     // the matched after row, or nullptr
  std::string_view change;                 // "same", "modification", "destruction"
};

// Whether some data key of the island's "@codecs" declares at least one field.
bool HasCodecs(const dataapi::Value& island);
// island["@codecs"][key] when both steps are Objects, else nullptr.
const dataapi::Object* CodecDeclarations(const dataapi::Value& island, std::string_view key);
// The codec name declared for field in decls, or "" (also when decls is null).
std::string_view Declared(const dataapi::Object* decls, std::string_view field);
// The codec name the island declares for field of data key, or "".
std::string_view Declared(const dataapi::Value& island, std::string_view key, std::string_view field);

// The text an entry is matched by: "" for absent, a text itself, else its
// script-compatible JSON.
std::string EntryID(const dataapi::Value& v);
// For each before entry, the position of its after entry, or -1.
std::vector<int64_t> MatchEntries(const std::vector<MatchKey>& before, const std::vector<MatchKey>& after);
// One judgement per before row, tab by tab; without compare every row is
// "destruction". The answer points into before and after.
std::vector<CodecRowChange> CodecRowChanges(const dataapi::Value& before, const dataapi::Value& after, bool compare);
// The largest count DigestInt answers. Far above what a row of any page can
// hold, and small enough that sums over every row of an island never overflow.
inline constexpr int64_t kMaxDigestCount = int64_t{1} << 32;

// Entry 1 or 2 of a row digest as a whole number: reals cut toward zero,
// anything else 0. Both entries are counts, and a stored island may be
// corrupted or edited by hand, so the answer is clamped to 0..kMaxDigestCount.
int64_t DigestInt(const dataapi::Value& row, size_t entry);

}  // namespace fernwick::dataguard
