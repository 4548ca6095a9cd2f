// The strict scanner of grid markup: one `table grid` element in its
// canonical byte form, read without an HTML parser.
//
// The form, in order: "<table grid" [ freeze-cols="N"] [ stale]">"; white
// space (spaces, line feeds, tabs); an optional "<colgroup>" of <col>
// elements; an optional "<thead>" and any number of "<tbody>" groups of
// <tr> rows whose <td> cells stand with nothing between them; an optional
// "<template rules>" block of <rule ...></rule> elements; "</table>".
// Attributes stand in one fixed order, each after exactly one space, values
// in double quotes; attribute values know only "&amp;" and "&quot;", cell
// texts only "&amp;", "&lt;" and "&gt;". Anything else is refused with a
// Miss: what was wrong and the byte offset where. Hooks report each piece
// with its byte offsets in the whole text as soon as it is complete; a later
// refusal does not undo them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/sheets/sheet.h"
#include "lib/base/error.h"

namespace fernwick::gridcodec {

// The error code of a refusal of the markup.
inline constexpr std::string_view kMissCode = "grid_miss";

// A refusal of the markup: what was wrong and the byte offset in the text.
struct Miss {
  std::string Why;
  size_t At = 0;
  // "grid codec: <Why> at <At>".
  std::string Error() const;
  // The error value (code kMissCode, text Error()).
  base::Error ToError() const;
};

// The Miss that err carries, or none when err is some other error.
std::optional<Miss> AsMiss(const base::Error& err);

// Callbacks for the pieces of a grid; each may be empty. An error a callback
// returns ends the scan and is returned unchanged.
struct ScanHooks {
  // Once, right after the start tag.
  std::function<base::Status(const Table&)> OnTable;
  // After each col element.
  std::function<base::Status(const Col&)> OnCol;
  // After each row: offset of "<tr", offset just past "</tr>", the row's
  // index among all rows of the grid (head rows first), the row.
  std::function<base::Status(size_t start, size_t end, size_t index, Row&&)> OnRow;
  // After each group: offset of "<thead>"/"<tbody>", just past its end tag.
  std::function<base::Status(size_t start, size_t end, bool head)> OnGroup;
  // After each valid rule: offset of "<rule", just past "></rule>".
  std::function<base::Status(size_t start, size_t end, Rule&&)> OnRule;
  // Once after the rules block: offset of "<template rules>", just past "</template>".
  std::function<base::Status(size_t start, size_t end)> OnRules;
};

// Scans the grid whose "<table grid" stands at offset `at` of text; answers
// the offset just past its "</table>". Fails with a Miss error (kMissCode)
// when the markup leaves the canonical form, or with a hook's own error.
base::Result<size_t> ScanGrid(std::string_view text, size_t at, const ScanHooks* hooks = nullptr);

// The rows and columns of a grid in canonical form (the bytes ScanGrid
// accepted), counted by their start tags "<tr data-id=" and "<col data-id="
// in one pass that steps over attribute values, so such bytes inside a value
// are not counted. Cheaper than a second ScanGrid of a large grid.
struct GridFrameSize {
  size_t rows = 0;
  size_t cols = 0;
};
GridFrameSize CountGridFrame(std::string_view grid);

}  // namespace fernwick::gridcodec
