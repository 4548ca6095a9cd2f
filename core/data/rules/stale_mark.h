// The stale mark: one meta element that tells readers a page's computed
// values are older than its data. It goes at the end of an explicit head,
// else right after a head start tag, else in a new head just before the body
// start tag; a page with neither head nor body tags gets none. Places are
// found with an HTML tokenizer, so tags inside comments and raw text do not
// count.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::dataapi {

// The bytes of the stale mark.
inline constexpr std::string_view kStaleMark = "<meta name=\"wisp-stale\" wisp=\"no-save\">";

// Where the mark goes: a byte offset (-1 for none) and whether a head
// element must be made around it.
struct StaleMarkPlace {
  long offset = -1;
  bool make_head = false;
};
StaleMarkPlace StaleMarkAt(std::string_view page);

// The page with the stale mark (unchanged when it already holds the mark's
// bytes anywhere, or when there is no place for it).
std::string WithStaleMark(std::string_view page);

}  // namespace fernwick::dataapi
