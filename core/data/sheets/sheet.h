// The record model of a spreadsheet grid kept in a page as table markup.
//
// A Sheet is one grid: its start-tag settings, columns, rows (head rows
// first) and rules. Texts are UTF-8 bytes; an optional text tells absent from
// present-but-empty, and both survive a round trip. ToJson writes each record
// in its JSON form, leaving out the keys that are empty (false, zero, absent
// or an empty list) where the form says so; a row's absent cell is null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/value.h"

namespace fernwick::gridcodec {

// The settings of the grid's start tag.
struct Table {
  int64_t FreezeCols = 0;  // frozen leading columns; 0 = none
  bool Stale = false;      // shown texts may be out of date
};

// One column.
struct Col {
  std::string ID;
  std::string Pos;
  std::optional<std::string> Fmt;
  bool Hidden = false;
  std::optional<int64_t> Width;  // pixels, 0 to 9999999
};

// One cell: its shown text and what it carries besides.
struct Cell {
  std::string Text;
  bool N = false;  // holds a number
  bool T = false;  // text stays text
  std::optional<std::string> F;
  std::optional<std::string> V;
  std::optional<std::string> Fmt;
  int64_t Colspan = 0;  // 0 = no merge, else 2 to 9999999
  int64_t Rowspan = 0;
  bool Hidden = false;  // covered by a merge; holds no text
  std::optional<std::string> Style;
};

// One row; an absent entry of Cells is an empty cell.
struct Row {
  std::string ID;
  std::string Pos;
  bool Frozen = false;  // in the head group
  bool Hidden = false;
  std::optional<std::string> Style;
  std::vector<std::optional<Cell>> Cells;
};

// One rule of the grid's rules block (which fields a kind allows: rules.h).
struct Rule {
  std::string ID;
  std::string Pos;
  std::string Kind;
  std::string Range;
  std::optional<std::vector<std::string>> Items;
  std::optional<std::string> Source;
  bool Open = false;
  std::optional<std::string> Test;
  std::optional<std::string> A;
  std::optional<std::string> B;
  std::optional<std::string> F;
  std::optional<std::string> Style;
  std::optional<std::string> Low;
  std::optional<std::string> Mid;
  std::optional<std::string> High;
  std::optional<std::string> Type;
  std::optional<std::string> Title;
  bool Stacked = false;
  std::optional<std::string> Series;
};

// One grid.
struct Sheet {
  int64_t FreezeCols = 0;
  bool Stale = false;
  std::vector<Col> Cols;
  std::vector<Row> Rows;
  std::optional<std::vector<Rule>> Rules;  // absent when the grid has none
};

// The JSON forms of the records (keys as the markup names them).
json::Value ToJson(const Col& c);
json::Value ToJson(const Cell& c);
json::Value ToJson(const Row& r);
json::Value ToJson(const Rule& r);
json::Value ToJson(const Sheet& s);

}  // namespace fernwick::gridcodec
