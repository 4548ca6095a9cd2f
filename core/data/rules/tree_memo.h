// The tree a field write left, kept for the next write of the bytes it
// wrote, so that writing one field again does not read the page's tags up
// to the field once more: the cost of a repeated field write no longer
// grows with where the field stands.
//
// After a spliced field write, MoveSpans makes the spans of the written
// tree those of the written bytes: spans before each edit stay, spans after
// it move by what the edit added or took away, and the spans of each
// rewritten region are taken from a parse of that region's own new markup,
// which must give the region's nodes exactly (same kinds, names, attributes
// and texts); anything else keeps nothing. A kept tree is handed out only
// for exactly the bytes it was kept with (compared whole), only once, and
// only while nobody else holds it. Bounded in entries and bytes, the oldest
// going first; safe for any number of tasks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/rules/document.h"
#include "core/data/rules/splice.h"
#include "lib/base/recent_bytes.h"

namespace fernwick::dataapi {

class TreeMemo {
 public:
  static constexpr size_t kEntries = 4;
  static constexpr size_t kBytes = size_t{64} << 20;

  // The tree kept for key when page is the bytes it was kept with; the
  // entry is taken out. Null otherwise.
  std::shared_ptr<Document> Take(const std::string& key, std::string_view page);
  // Keeps tree, whose spans are those of page, for key (replacing what key
  // had); pages over kBytes are not kept.
  void Keep(const std::string& key, std::string page, std::shared_ptr<Document> tree);
  // The same of bytes held shared, which the memo keeps without a copy.
  void Keep(const std::string& key, std::shared_ptr<const std::string> page, std::shared_ptr<Document> tree);
  // Forgets what key had.
  void Drop(const std::string& key);

 private:
  base::RecentBytes<std::shared_ptr<Document>> kept_{kEntries, kBytes};
};

// The memo field writes share.
TreeMemo& SharedTreeMemo();

// Makes the spans of tree, parsed from bytes whose edits (in byte order,
// without a byte-order mark) gave after, the spans of after (see the file
// comment). False, leaving the spans in part moved, when it cannot.
bool MoveSpans(Document& tree, const std::vector<SpliceEdit>& edits, std::string_view after);

}  // namespace fernwick::dataapi
