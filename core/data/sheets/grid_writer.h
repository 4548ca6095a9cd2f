// The grid markup writer: one row or cell in the canonical byte form that
// the strict scanner (scan.h) reads back into the same records.
//
// Cells: "<td" [ n][ t][ f=".."][ v=".."][ fmt=".."][ colspan="N"]
// [ rowspan="N"][ hidden][ style=".."] ">" text "</td>"; rows: "<tr
// data-id=".." data-pos=".."[ hidden][ style=".."]>" cells "</tr>", trailing
// empty cells dropped. Texts escape "&", "<", ">"; attribute values escape
// "&" and the double quote. Carriage returns and NUL bytes are refused, as
// the scanner refuses them. Frozen is not written (the head group says it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/sheets/sheet.h"
#include "lib/base/error.h"

namespace fernwick::gridcodec {

// The markup of one row, or the first error of its cells or attributes.
base::Result<std::string> RowHTML(const Row& row);

// Appends the markup of one row to out; out is unchanged on error.
base::Status AppendRowHTML(const Row& row, std::string& out);

// The markup of one cell; an absent cell is "<td></td>".
base::Result<std::string> CellHTML(const std::optional<Cell>& cell);

// A cell text with "&", "<", ">" escaped; refuses CR and NUL.
base::Result<std::string> TextEscape(std::string_view text);

// An attribute value with "&" and the double quote escaped; refuses CR and NUL.
base::Result<std::string> AttrEscape(std::string_view text);

}  // namespace fernwick::gridcodec
