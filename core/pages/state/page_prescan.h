// What one pass over a page tells the save road before it rewrites or
// checks anything: which of its rewrites can change the page and which of
// its checks can find anything in it. Each flag stands for the text the
// step itself looks for first; a step whose text is absent is skipped, with
// the same outcome it would have had.
#pragma once

#include <string_view>

#include "core/history/admission/page_inspection.h"

namespace fernwick::server::page_state {

struct PagePrescan {
  bool offline_boot = true;   // the exact offline boot tag
  bool banner = true;         // a banner start marker
  // A text that may mark a local runtime address or map block, or an
  // outside script pointed at its local copy.
  bool local_runtime = true;
  bool tags = true;           // a script or article start tag (any case)
  bool article = true;        // an article start tag (any case)
  bool merge = true;          // the word of live tags' merge attribute (any case)
  bool commit_record = true;  // the commit record's attribute (any case)
  bool floor_tag = true;      // the page-format floor tag's name (any case)
  bool script = true;         // a script start tag (any case)
  // A text every runtime address projected for tabs holds
  // (wispruntime::kProjectionWords).
  bool projection_words = true;
  // What the data rules reader's look through the page finds
  // (dataapi::LookThrough): the bytes that open a grid, and the tail of
  // the rules name attribute (any case).
  bool grid = true;
  bool rules_name = true;

  // One pass over page.
  static PagePrescan Of(std::string_view page);
  // Whether banner or offline-boot stripping can change the page.
  bool Strips() const { return offline_boot || banner; }
  // What a page inspection needs to know: its live tags and page tag need
  // the merge word, its articles their start tag.
  pageadmission::PageMentions Mentions() const { return {merge || article, merge}; }
};

}  // namespace fernwick::server::page_state
