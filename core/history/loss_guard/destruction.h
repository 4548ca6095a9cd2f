// Comparing a page's data island before and after a write.
//
// ClassifyDestruction walks only what the island before holds (data new
// after the write never counts) and answers a Destruction record: texts
// destroyed, list items removed or emptied, long texts cut down, texts reset
// to placeholders or merely edited, the totals they are measured against and
// the paths of the first 24 findings. Lists of Objects are item lists: their
// items are matched by id key, then by equal content, then by similarity (or
// by position when a list is too large for that), so that reordering,
// inserting and editing are told apart from losing items. Fields that the
// island declares under "@codecs" (sheets) are compared row by row through
// their row digests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/values/value.h"

namespace fernwick::dataguard {

// How many finding paths a Destruction record keeps.
inline constexpr size_t kMaxPaths = 24;
// Above this many candidate pairs an item list is paired by position.
inline constexpr int64_t kMaxSimilarityPairs = 2000;
// The message a caller logs when FuzzyFallback is set.
inline constexpr std::string_view kFuzzyFallbackLog =
    "dataguard: item list too large for fuzzy matching; used a coarser index-aligned compare";

// What a write destroyed; JSON keys in the comments.
struct Destruction {
  int64_t DestroyedLeaves = 0;       // "destroyedLeaves"
  int64_t RemovedItems = 0;          // "removedItems"
  int64_t ItemWipes = 0;             // "itemWipes"
  int64_t HugeWipes = 0;             // "hugeWipes"
  int64_t PlaceholderResets = 0;     // "placeholderResets"
  int64_t ModifiedAtoms = 0;         // "modifiedAtoms"
  int64_t LeafCount = 0;             // "leafCount"
  int64_t CodecLeaves = 0;           // "codecLeaves"
  int64_t CodecDestroyedLeaves = 0;  // "codecDestroyedLeaves"
  int64_t MeaningfulCount = 0;       // "meaningfulCount"
  int64_t DestroyedMass = 0;         // "destroyedMass"
  int64_t TotalMass = 0;             // "totalMass"
  double LeafFrac = 0;               // "leafFrac"
  double MassFrac = 0;               // "massFrac"
  double ResetFrac = 0;              // "resetFrac"
  bool AnyDestruction = false;       // "anyDestruction"
  bool FuzzyFallback = false;        // "fuzzyFallback"
  std::vector<std::string> Paths;    // "paths", never null

  bool operator==(const Destruction&) const = default;
};

// One step of a path: a key, or a list position when is_index.
struct PathSeg {
  std::string key;
  int64_t index = 0;
  bool is_index = false;
};
using Path = std::vector<PathSeg>;

// The keys that can carry an item's identity, in the order they are tried.
inline constexpr std::string_view kItemIDKeys[] = {"id", "_id", "key", "uid", "slug"};

// Compares the island before a write with the island after it (either may
// be absent); never fails.
Destruction ClassifyDestruction(const dataapi::Value& before, const dataapi::Value& after);

// The identity of an item ("id:5", "slug:intro"), or none.
std::optional<std::string> ItemID(const dataapi::Value& v);
// Appends ItemID(v) to out when v has one; answers whether it did.
bool AppendItemID(const dataapi::Value& v, std::string* out);
// A path as text: keys joined by ".", positions as "[n]" (api.items[2].title).
std::string PathStr(const Path& p);
// A number as plain decimal text without exponent (ids: 5, 2.5).
std::string PlainNumberText(const dataapi::Number& n);

}  // namespace fernwick::dataguard
