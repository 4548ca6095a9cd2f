// Reading a page's data again after a save that changed a few items of its
// list, without reading the whole page.
//
// A full read of a page whose rules read one list of items leaves a
// ListRecord when the page allows it: where the element of every item stands
// in the page bytes, and the markup that reopens the elements around the
// list. A later version of the page that differs from it only between the
// list container's tags is read by building the changed stretch, widened to
// whole items, inside a copy of those elements with the plain-tree builder,
// reading the items found there, and taking every other item and value from
// the earlier read. The answer is the full read's exactly; whenever that is
// not certain there is no answer and the caller reads the page whole.
//
// A page is recorded when it is plain markup (html::BuildSimpleTree takes
// it) without a byte-order mark or grids, its rules are an object with
// exactly one list rule at the top, every selector of the rules depends only
// on an element and its ancestors (html::Selector::LooksOnlyUp), the other
// top-level rules read no list, codec or context of their own and match
// nothing in or above the container, and the list's matches are exactly the
// element children of one container, each closed by its own end tag, with
// no script inside the container. A changed stretch is taken when it lies
// between the container's tags, builds as plain markup in which every
// element is closed by its own end tag (or is void) before the container
// ends, holds no script and no "<table grid", and its elements are again
// exactly the list's new matches, none matching another rule.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/rules/read_document.h"
#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::dataapi {

class ListRecord;

struct RecordedRead {
  GuardRead read;
  std::shared_ptr<const ListRecord> record;  // null: a later version must be read whole
};
// ReadGuardDocument(page), and the page's record when it has one.
base::Result<RecordedRead> ReadGuardDocumentRecorded(std::string_view page);
// As ReadGuardDocumentRecorded(page), given look, the page's LookThrough.
base::Result<RecordedRead> ReadGuardDocumentRecorded(std::string_view page, const PageLook& look);

// A read made from an earlier one.
struct ListChange {
  Value data;       // the page's data, as ReadGuardDocument reads it
  std::string key;  // the top-level key of the list
  // Items [at, at + removed) of the earlier list became [at, at + added).
  size_t at = 0;
  size_t removed = 0;
  size_t added = 0;
  // The stretch of page that was read (the rest was the earlier page's).
  size_t stretch_begin = 0;
  size_t stretch_end = 0;
  std::shared_ptr<const ListRecord> record;  // for the version after this one
};
// The read of page, a later version of before, whose read was before_data
// and left record; nullopt when it cannot be made from them.
std::optional<ListChange> ReadChangedList(const ListRecord& record, std::string_view before,
                                          const Value& before_data, std::string_view page);

// The memory a record holds.
size_t RecordBytes(const ListRecord& record);
// The top-level key of the list a record follows.
const std::string& RecordKey(const ListRecord& record);

}  // namespace fernwick::dataapi
