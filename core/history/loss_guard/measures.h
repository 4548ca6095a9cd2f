// What counts as data in a page's data island, and how much it weighs.
//
// A data island is an Object whose keys "@codecs" (codec declarations) and
// "@form" (form bookkeeping) are the guard's own and whose other keys hold
// the page's data. Absent means a missing value or null. Text lengths are
// UTF-16 code units after script-white-space trimming. Nothing here keeps
// state or changes its inputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/data/values/value.h"

namespace fernwick::dataguard {

// The island keys that are the guard's own bookkeeping.
inline constexpr std::string_view kCodecsKey = "@codecs";
inline constexpr std::string_view kFormKey = "@form";

// True for a missing value or null.
bool IsAbsent(const dataapi::Value& v);
// Whether v holds data: a non-blank text, a non-empty list or Object, any
// number or boolean.
bool Meaningful(const dataapi::Value& v);
// The weight of v: trimmed UTF-16 length of texts, summed over lists and
// Objects; 0 for numbers, booleans and absent values.
int64_t Mass(const dataapi::Value& v);
// Whether v is a text that, trimmed and lower-cased, is a placeholder word or
// begins with "lorem ipsum".
bool IsPlaceholder(const dataapi::Value& v);
// The island without "@codecs" and "@form" (other values unchanged).
dataapi::Value IslandData(const dataapi::Value& island);
// Whether the island holds no data (looking one level below its data keys).
bool IsEmptyIsland(const dataapi::Value& island);

// Character-pair similarity of two texts, 0 to 1.
double DiceCoefficient(std::string_view a, std::string_view b);
// The lower-cased, trimmed texts of an item joined by single spaces.
std::string TokenString(const dataapi::Value& v);
// Word-pair similarity of two list items, 0 to 1.
double ItemSimilarity(const dataapi::Value& x, const dataapi::Value& y);

// v with every Object's keys in script text order, "__proto__" left out.
dataapi::Value SortKeys(const dataapi::Value& v);
// The order-independent digest text of v (a text's begins with '"').
std::string StableDigest(const dataapi::Value& v);
// SHA-256 (64 lower-case hex digits) of the digest of the island's data.
std::string IslandHash(const dataapi::Value& island);
// Whether two islands hold the same data (both absent: true).
bool IslandsEqual(const dataapi::Value& a, const dataapi::Value& b);

// How many data values v holds (texts that are Meaningful, numbers,
// booleans), leaving out the island's own keys at the top.
int64_t DataValueCount(const dataapi::Value& v);
// Whether at least 90 per cent of the data values of before are gone.
bool NearTotalWipe(const dataapi::Value& before, const dataapi::Value& after);

}  // namespace fernwick::dataguard
