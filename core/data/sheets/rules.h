// Validity of a grid's rules, and the canonical text of a list rule's items.
//
// Kinds: "list" (items or a source range), "when" (a test on each cell with a
// style), "chart" (a chart of a source drawn in a box of cells), "scale"
// (colours between low, optional mid and high) and "check" (checkboxes).
// RuleProblem answers the first problem of a rule as a sentence, or "" when
// the rule is valid; the strict scanner refuses a grid with such a rule and
// the tree reader leaves the rule out. Lengths count UTF-16 code units.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/sheets/sheet.h"

namespace fernwick::gridcodec {

// The optional rule attributes, in the one order the markup writes them.
inline constexpr std::array<std::string_view, 15> kRuleFields = {
    "items", "source", "open", "test", "a", "b", "f", "style",
    "low", "mid", "high", "type", "title", "stacked", "series"};

// The first problem of the rule (nullptr: no rule at all), or "".
std::string RuleProblem(const Rule* rule);

// True when range is "A1" or "A1:B2" naming a box top-left cell first, within
// column XFD and row 9999999, with no "$".
bool ValidChartBox(std::string_view range);

// The items as the writer spells them: ["a","b"] with no white space, only
// the quotation mark, the backslash, control characters, U+2028 and U+2029
// escaped.
std::string ItemsJSON(const std::vector<std::string>& items);

}  // namespace fernwick::gridcodec
