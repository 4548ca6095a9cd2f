// Ordered files: pages whose sheet is edited live by several tabs carry a
// sheet commit record, and their saves must arrive in commit order.
//
// OrderedSaveRefusal is asked by the save road for page saves: a save over
// an ordered page must name exactly one entity tag (428
// "if-match-required") and must carry the stored record, byte for byte, or
// its successor in the same document (409 "not-next-commit"). The save
// road's FoldRecord (save/write_steps.cc) carries the stored record forward
// into bytes that a restore or a data edit writes, so open sheet sessions
// can go on.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::server::page_state {

// A refusal of the ordered-file rule; status 0 when there is none.
struct OrderedRefusal {
  int status = 0;
  std::string code;
};

// The ordered-file rule for a save of incoming over stored.
OrderedRefusal OrderedSaveRefusal(std::string_view if_match, bool has_if_match, std::string_view stored,
                                  std::string_view incoming);

// The entity tag of an ordered page, "" for any other page.
std::string StoredEtag(std::string_view bytes);

}  // namespace fernwick::server::page_state
