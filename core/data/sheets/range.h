// Reading sheets as the JSON that the page data interface answers.
//
// GridModel reads a Sheet from grid markup with the strict scanner. A cell
// reads as null (empty or covered by a merge), as its typed value, or as an
// object {"f","v","text","fmt","style","colspan","rowspan"} when it carries
// more than its value. Ranges are "B2" or "A1:C3" (columns A to XFD, rows 1
// to 9999999, 0-based inside the program); ReadRange reads a rectangle in
// one of three renders: "values" and "formulas" give {"values": [[...]]},
// "cells" gives {"cols": [...], "rows": [{"id","cells"}]}. Refusals carry a
// code and a sentence (QueryRefused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/data/sheets/sheet.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::gridcodec {

// Codes of sheet query refusals.
inline constexpr std::string_view kBadRange = "bad_range";
inline constexpr std::string_view kBadRender = "bad_render";

// A refused sheet query or patch: a code for programs and a sentence.
struct QueryRefused {
  std::string Code;
  std::string Message;
  // The error text: Message alone.
  const std::string& Error() const { return Message; }
  // As an error value (code Code, text Message).
  base::Error ToError() const { return base::Error(Message, Code); }
  bool operator==(const QueryRefused&) const = default;
};

template <typename T>
using Refusable = std::expected<T, QueryRefused>;

// A rectangle of a sheet, 0-based and inclusive.
struct CellRange {
  int64_t Row0 = 0, Col0 = 0, Row1 = 0, Col1 = 0;
  bool operator==(const CellRange&) const = default;
};

// The sheet of the grid at offset `at` of text; the scanner's Miss error
// when the markup is not canonical.
base::Result<Sheet> GridModel(std::string_view text, size_t at);

// A cell's JSON: null, its typed value, or the cell object.
json::Value CellJSON(const Cell* cell);
// {"id": ..., "cells": [...]} of a row, trailing nulls removed.
json::Value RowJSON(const Row& row);
// {"cols": [ids], "rows": [RowJSON...]} and "stale": true when the grid is stale.
json::Value Tab(const Sheet& sheet);

// The text as a JSON string literal without HTML escaping.
std::string JsQuote(std::string_view text);

// The rectangle a range names; range may be any value (a non-text is refused).
Refusable<CellRange> ParseRange(const json::Value& range);
// One cell of a range: its 0-based row and column; whole_range is quoted in
// the refusal.
Refusable<std::pair<int64_t, int64_t>> ParseCell(std::string_view cell, std::string_view whole_range);

// Reads the range of the sheet in the render ("values" when render is
// nullptr); the render is judged before the range.
Refusable<json::Value> ReadRange(const Sheet& sheet, const json::Value& range, const json::Value* render);

}  // namespace fernwick::gridcodec
