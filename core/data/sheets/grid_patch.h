// Patching one grid's markup: range writes into existing rows and appended
// rows, with every byte the patch did not reach copied unchanged.
//
// Operations are JSON objects: {"range": "B2" | "A1:C3", "values": [[...]]}
// writes a block (a single cell anchors a block of any shape) into rows the
// grid has; {"append": [[...], ...]} adds rows after the last one, each with
// a fresh id and an order key after the last valid key. Values are null,
// booleans, finite numbers or texts; a text starting with "=" is a formula.
// Only the table start tag, the rewritten rows and the inserted rows differ
// in the result; appended rows fill the last body group to 50 rows, then go
// into new body groups of at most 50 rows before the rules block or
// "</table>". Refusals are errors whose code and message are those of a
// QueryRefused ("bad_patch", "bad_value", "outside_sheet", "covered_cell",
// "bad_range"); markup that is not canonical fails with the scanner's Miss.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::gridcodec {

// Refusal codes of patches.
inline constexpr std::string_view kBadPatch = "bad_patch";
inline constexpr std::string_view kBadValue = "bad_value";
inline constexpr std::string_view kOutsideSheet = "outside_sheet";
inline constexpr std::string_view kCoveredCell = "covered_cell";

// Rows a body group holds at most when rows are appended.
inline constexpr int64_t kRowsPerBodyGroup = 50;

// What a patch wrote.
struct Changed {
  int64_t Cells = 0;
  int64_t Rows = 0;
  int64_t Sheets = 0;
  // {"cells","rows"[,"sheets" when not 0]}.
  json::Value ToJson() const;
};

// The outcome of PatchGrid.
struct GridPatch {
  std::string HTML;     // the new markup of the grid element
  Changed Counts;       // Cells and Rows; Sheets stays 0
  bool Stale = false;   // the grid's shown texts may be out of date
};

// A fresh row id: "r" and six characters of [0-9a-z] from secure random bytes.
std::string RandomRowID();

// Applies ops to the grid whose "<table grid" starts markup. new_id makes
// row ids (RandomRowID when empty); it is asked again while it answers an id
// the grid or the patch already uses. Nothing is returned on any failure.
base::Result<GridPatch> PatchGrid(std::string_view markup, const json::Array& ops,
                                  const std::function<std::string()>& new_id = {});

}  // namespace fernwick::gridcodec
