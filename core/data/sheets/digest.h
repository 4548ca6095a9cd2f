// Row and grid digests, and the judgement of how one row changed.
//
// A row digest is a JSON list of six entries: the row's id (text), filled
// (how many cells have content), length (the UTF-16 length of their trimmed
// contents), the row hash, the column hash (8 lower-case hex digits each,
// 32-bit FNV-1a) and the mask (hex digits, bit i set when cell i has
// content). A cell's content is its formula when present, else its value
// when present, else its text; absent and hidden cells have none. Rows with
// no content have no digest. Digests read back from outside may be short or
// hand-edited: RowChange treats a missing entry as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/sheets/sheet.h"
#include "lib/json/value.h"

namespace fernwick::gridcodec {

// The three judgements of RowChange.
inline constexpr std::string_view kSame = "same";
inline constexpr std::string_view kModification = "modification";
inline constexpr std::string_view kDestruction = "destruction";

// 32-bit FNV-1a of the bytes, continuing from h.
uint32_t Fnv1a(std::string_view bytes, uint32_t h = 2166136261u);

// 8 lower-case hexadecimal digits, zero-padded.
std::string Hex(uint32_t v);

// The mask text of cell indexes ("0" for none).
std::string MaskHex(const std::vector<size_t>& indexes);
// The indexes a mask text sets, ascending; characters that are not hex
// digits count as 0.
std::vector<size_t> MaskIndexes(std::string_view mask);

// The id of column i, or "#" and i when it has none or lies past the last.
std::string ColumnID(const std::vector<Col>& cols, size_t i);
// The same over a list of column identities.
std::string ColumnName(const std::vector<std::string>& ids, size_t i);

// text without leading and trailing script white space (U+0009-U+000D,
// U+0020, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000, U+FEFF); an invalid UTF-8 byte stops the trimming.
std::string_view JsTrim(std::string_view text);

// The content of a cell (nullptr when it has none).
const std::string* CellContent(const std::optional<Cell>& cell);

// The six-entry digest of the row, or none when no cell has content.
std::optional<json::Value> RowDigest(const std::vector<Col>& cols, const Row& row);
// The digests of the sheet's rows that have one, in row order (a JSON list).
json::Value GridDigest(const Sheet& sheet);
// The column identities of the sheet ("#" and the index for an empty id).
std::vector<std::string> ColumnIDs(const Sheet& sheet);

// How a row changed between two digests: kSame, kModification or
// kDestruction. later is nullptr when the row has no later digest; col_lists
// holds the earlier grid's column list, then the later one's (either may be
// missing).
std::string_view RowChange(const json::Value& earlier, const json::Value* later,
                           const std::vector<std::vector<std::string>>& col_lists);

// A digest's count entry read leniently: integers, truncated floating-point
// numbers, number texts and decimal texts; anything else 0.
int64_t AsInt(const json::Value& v);

}  // namespace fernwick::gridcodec
