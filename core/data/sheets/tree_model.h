// The lenient reader of a grid table from an already parsed HTML tree.
//
// Where the strict scanner reads exact canonical bytes, TreeModel takes
// whatever the HTML parser made of the page: attributes in any order, any
// character references, white space anywhere, extra elements, "th" cells,
// "tfoot" groups, rows and cols directly in the table, several column groups
// and rules templates. It reads what it can and silently leaves out what it
// cannot use; it never fails. Texts are cleaned: CR LF and lone CR become
// LF, NUL is removed. Rules whose problem (rules.h) is not empty are left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/data/sheets/sheet.h"
#include "lib/html/dom.h"

namespace fernwick::gridcodec {

// The sheet of a table element (its name and `grid` attribute are not looked
// at). Cols and Rows are always lists; Rules is absent without a valid rule.
Sheet TreeModel(const html::Node* table);

// text with CR LF and lone CR turned into LF and NUL removed.
std::string CleanText(std::string_view text);

// A count attribute read leniently: trimmed of script white space, 1 to 7
// digits (leading zeros allowed), at least min and below 10000000; none
// otherwise (also when absent).
std::optional<int64_t> TreeCount(const std::string* value, int64_t min);

}  // namespace fernwick::gridcodec
