// Remembered typed values: what the person typed into a page, so that a
// later write from outside the page that takes it away can be noticed and
// undone.
//
// A typed path runs from the island's top down to a value: keys joined by
// ".", an item of an item list with an id as "[" id "]" right after the
// list's path (api.todos[id:7].title), any other list element as "[*]".
// Only Meaningful values that are neither lists nor Objects are remembered.
// A list holds at most 500 values; a value counts as recent for 10 minutes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/data/values/value.h"
#include "core/history/loss_guard/destruction.h"

namespace fernwick::dataguard {

// At most this many remembered values per list.
inline constexpr size_t kMaxTyped = 500;
// A remembered value is recent for this many milliseconds after its At.
inline constexpr int64_t kRecentMillis = 600000;

// The reasons of an outside verdict.
inline constexpr std::string_view kReasonRecent = "recent";
inline constexpr std::string_view kReasonAllTyped = "all-typed";
inline constexpr std::string_view kReasonEmptied = "emptied";
inline constexpr std::string_view kReasonUnreadable = "unreadable";

// One remembered value; JSON keys "path", "digest", "preview", "at" and
// "prev" (left out when empty).
struct TypedValue {
  std::string Path;
  std::string Digest;
  std::string Preview;
  int64_t At = 0;
  std::string Prev;
  bool operator==(const TypedValue&) const = default;
};

// The answer of JudgeOutside.
struct OutsideVerdict {
  bool Fire = false;
  std::string Reason;
  std::vector<TypedValue> Gone;
  bool operator==(const OutsideVerdict&) const = default;
};

// The typed leaves of an island, indexed once so that saves one after
// another index each island once (as the one after, then as the one
// before). It points into the island, which must outlive it.
class TypedLeaves {
 public:
  virtual ~TypedLeaves() = default;
  // The memory it holds.
  virtual size_t Bytes() const = 0;
};
// tracked: a list of the island whose items' leaves are noted one by one,
// for IndexTypedLeavesChanged (may be null).
std::shared_ptr<const TypedLeaves> IndexTypedLeaves(const dataapi::Value& island,
                                                    const dataapi::Value* tracked = nullptr);
// IndexTypedLeaves(island, &list), made from from, the index of an island
// whose tracked list was list's earlier form: items [at, at + removed) of it
// became [at, at + list.size() - (earlier size - removed)) of list, and
// every other item is shared with it (the same values, not copies), so its
// leaves are copied. Equal to IndexTypedLeaves(island, &list).
std::shared_ptr<const TypedLeaves> IndexTypedLeavesChanged(const dataapi::Value& island, const dataapi::Value& list,
                                                           const TypedLeaves& from, size_t at, size_t removed);

// The list after a person-triggered save from before to after at now_ms.
// before_leaves and after_leaves, when given, are IndexTypedLeaves of
// before and after.
std::vector<TypedValue> UpdateTyped(const dataapi::Value& before, const dataapi::Value& after,
                                    const std::vector<TypedValue>& typed, int64_t now_ms,
                                    const TypedLeaves* before_leaves = nullptr,
                                    const TypedLeaves* after_leaves = nullptr);
// The values still present in the island, in order.
std::vector<TypedValue> DropGone(const std::vector<TypedValue>& typed, const dataapi::Value& island);
// Whether an outside write from before to after (absent: unreadable) took
// what the person typed; d is ClassifyDestruction(before, after) or null.
OutsideVerdict JudgeOutside(const dataapi::Value& before, const dataapi::Value& after, const Destruction* d,
                            const std::vector<TypedValue>& typed, int64_t now_ms);
// The result of PutBack: a new island and how many values were written.
struct PutBackResult {
  dataapi::Value island;
  int64_t count = 0;
};
// Writes remembered values taken from source back into a copy of target.
PutBackResult PutBack(const dataapi::Value& target, const std::vector<TypedValue>& typed,
                      const dataapi::Value& source);
// x, then the values of y whose path and digest x and earlier y lack.
std::vector<TypedValue> UnionTyped(const std::vector<TypedValue>& x, const std::vector<TypedValue>& y);

// Every remembered-value candidate of an island (At 0, no Prev).
std::vector<TypedValue> CollectTypedLeaves(const dataapi::Value& island);
// The steps of a typed path (brackets kept: "[id:7]").
std::vector<std::string> TypedSegments(std::string_view path);
// The path with bracket steps as "[*]", joined by ".".
std::string TypedNormalPath(std::string_view path);

}  // namespace fernwick::dataguard
