// Judging a save that changed a few items of one list from those items.
//
// Most saves of a page change a few items of its one long list; the page's
// island is then read from the island before it (data/rules/changed_read.h)
// and shares every other item with it. When the island before is also the
// baseline, ClassifyDestruction of the two islands finds exactly what it
// finds in the islands cut down to the changed items, provided no item
// outside them can pair with anything but itself: every item of the list is
// an object, every item outside the change has an id and holds no item list,
// the ids of the island after are unique, and no item taken out carries the
// id of an item that stayed. ListFacts keeps what those conditions need of a
// list and is moved on from island to island with each change.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/data/values/value.h"

namespace fernwick::dataguard {

// Items [at, at + removed) of the list under key in the island's data
// became items [at, at + added); every other item is shared.
struct ListSplice {
  std::string key;
  size_t at = 0;
  size_t removed = 0;
  size_t added = 0;
};

// The list under key in the island's data (a Value holding a list), or null.
const dataapi::Value* SplicedList(const dataapi::Value& island, std::string_view key);

// Makes the items at the front and the end of island's list under key that
// equal those of earlier's list the very values earlier holds (shared, no
// longer copies), and answers the change between the two lists; nullopt
// when either island lacks the list. For an island read whole while the
// island before it is at hand.
std::optional<ListSplice> ShareUnchanged(const dataapi::Value& earlier, dataapi::Value& island, std::string_view key);

// What the quick judgement needs to know of a list's items.
class ListFacts {
 public:
  explicit ListFacts(const dataapi::List& items);
  // Moves the facts from before (their list) on to after, which is before
  // changed by s.
  void Apply(const dataapi::List& before, const dataapi::List& after, const ListSplice& s);
  size_t Bytes() const;

  // How many items carry id (an ItemID text).
  size_t Count(const std::string& id) const;
  size_t Duplicates() const { return duplicates_; }
  size_t WithoutID() const { return without_id_; }
  size_t Nested() const { return nested_; }
  size_t NotObjects() const { return not_objects_; }

 private:
  void Add(const dataapi::Value& item, int sign);

  std::unordered_map<std::string, size_t> ids_;
  size_t duplicates_ = 0;   // items past the first that carry an id
  size_t without_id_ = 0;   // items without an id
  size_t nested_ = 0;       // items holding an item list
  size_t not_objects_ = 0;  // elements that are not objects
};

// True when ClassifyDestruction(before, after) finds nothing destroyed
// (no destroyed leaves, removed items, wipes or placeholder resets), decided
// from the changed items alone; false when it cannot be decided that way
// (the caller classifies the whole islands). after is before changed by s
// and after_facts are the facts of its list. *fuzzy tells whether the
// comparison fell back to pairing by position.
bool SurelyDestroysNothing(const dataapi::Value& before, const dataapi::Value& after, const ListSplice& s,
                           const ListFacts& after_facts, bool* fuzzy);

}  // namespace fernwick::dataguard
