// What a page about to be written may hold that the write looks for, found
// in one pass over it instead of one pass per question: a local runtime
// address (wispruntime::kLocalMarkers) or outside script pointed at its
// local copy (pageapps::MayHoldLocalScripts; see CanonicalForWrite), a
// block-editor region (served::MayHoldRegion), a link to a compiled
// stylesheet (TailwindCSSName) and the banner or offline boot script a
// served copy carries (htmlutil::StripBanner). A false answer is certain; a
// true one only says the page must be looked at for it.
#pragma once

#include <cstddef>
#include <string_view>

namespace fernwick::commits {

// What TailwindCSSName's links always hold.
inline constexpr std::string_view kStylesheetMarker = "/tailwindcss/";

struct PageMarks {
  bool addresses = true;   // wispruntime::MayHoldLocalAddresses or pageapps::MayHoldLocalScripts
  bool region = true;      // served::MayHoldRegion
  bool stylesheet = true;  // may hold a link TailwindCSSName finds
  bool banner = true;      // htmlutil::StripBanner may change it
};

// The marks of page, in one pass.
PageMarks MarksOf(std::string_view page);
// The length of the longest text MarksOf looks for: bytes joined to others
// can bring a mark only within MarksReach() - 1 bytes of where they meet.
size_t MarksReach();

}  // namespace fernwick::commits
