// Splitting a block-editor page into its file and its live script, and
// composing them back.
//
// A block-editor page keeps its content in one region, an article with a
// data-blockeditor attribute and a revision in data-rev, and its editor's
// live state in one live script (merge "blockeditor", "live" among the words
// of wisp). In a served folder the file holds the page without the live
// script; the script is kept beside it under the region's revision and put
// back in front of the region when the revisions agree. The page is read by
// the byte-exact HTML tokenizer (script content is never read for tags;
// template and noscript content does not count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace fernwick::served {

// Where the region and the live script are, in bytes of the page.
struct SplitPosition {
  int regions = 0;
  ptrdiff_t region_start = -1;
  size_t region_end = 0;
  std::string rev;  // the first region's data-rev
  int scripts = 0;
  ptrdiff_t script_start = -1;
  size_t script_end = 0;
};

// What a split yields and a compose takes.
struct PageRecord {
  int V = 1;
  std::string Rev;
  std::string Tag;
  bool operator==(const PageRecord&) const = default;
};

SplitPosition LocatePageSplit(std::string_view page);
// False when no element of page can be a region (no "data-blockeditor" in
// any letter case), so that it neither splits nor has a revision.
bool MayHoldRegion(std::string_view page);
// What MayHoldRegion looks for, in any letter case: the needle leaves out
// the "dat" that every data attribute starts with, so pages full of data
// attributes are not compared in full at each of them.
inline constexpr std::string_view kRegionMarker = "a-blockeditor";
// The revision of the page's region when it has exactly one, else empty.
std::string PageRevOf(std::string_view page);
// The file text and, when the page splits, the record.
std::pair<std::string, std::optional<PageRecord>> SplitPage(std::string_view page);
// The page with the record's script put back, or file unchanged.
std::string ComposePage(std::string_view file, const std::optional<PageRecord>& record);
// The page with rev stamped into its region's data-rev and the page format
// floor applied; false when nothing was stamped.
std::pair<std::string, bool> StampPageRev(std::string_view page, std::string_view rev, int64_t floor);

}  // namespace fernwick::served
