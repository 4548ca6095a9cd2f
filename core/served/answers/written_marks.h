// The marks (commits::MarksOf) of a data write's new page, known from those
// of the page it was made from and the write's edits: where the page held
// none of them, the new page holds one only where it lies across an edit,
// so only the stretches around the edits are looked at, not the whole page.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/served/commits/page_marks.h"
#include "core/data/rules/splice.h"

namespace fernwick::servedfront {

// MarksOf(after) for after, the page whose edits (in byte order, over the
// bytes of a page whose marks are before) made it; none when before holds
// any mark (the new page must then be looked at whole).
std::optional<commits::PageMarks> MarksAfterEdits(const commits::PageMarks& before, std::string_view after,
                                                  const std::vector<dataapi::SpliceEdit>& edits);

}  // namespace fernwick::servedfront
