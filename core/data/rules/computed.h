// Computed regions: whether a page's rules read values that the page's own
// script computes (framework apps painting text and attributes, output
// elements, no-dirty and save-ignore regions, and, with sheets, grids with
// formulas or a stale flag). A write to such a page leaves the read values
// stale until the page has run again.
#pragma once

#include "core/data/values/value.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// True when the rules read a computed part of the page below root.
bool ComputedIn(html::Node* root, const Value& rules, bool sheets);
// The data without its "__meta__" member, unless the rules name that key.
Value WithoutMeta(const Value& rules, const Value& data);

}  // namespace fernwick::dataapi
