#include "core/data/sheets/range.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/data/sheets/a1.h"
#include "core/data/sheets/cell_value.h"
#include "core/data/sheets/scan.h"
#include "lib/json/writer.h"

namespace fernwick::gridcodec {
namespace {

QueryRefused BadRange(std::string message) { return {std::string(kBadRange), std::move(message)}; }

void TrimNulls(json::Array& cells) {
  while (!cells.empty() && cells.back().IsNull()) cells.pop_back();
}

json::Value RowWithCells(const Row& row, size_t from, size_t count) {
  json::Array cells;
  for (size_t i = from; i < row.Cells.size() && i - from < count; i++)
    cells.push_back(CellJSON(row.Cells[i] ? &*row.Cells[i] : nullptr));
  TrimNulls(cells);
  json::Value v = json::Value::MakeObject();
  v.Set("id", row.ID).Set("cells", std::move(cells));
  return v;
}

}  // namespace

base::Result<Sheet> GridModel(std::string_view text, size_t at) {
  Sheet s;
  ScanHooks hooks;
  hooks.OnTable = [&](const Table& t) {
    s.FreezeCols = t.FreezeCols;
    s.Stale = t.Stale;
    return base::Ok();
  };
  hooks.OnCol = [&](const Col& c) {
    s.Cols.push_back(c);
    return base::Ok();
  };
  hooks.OnRow = [&](size_t, size_t, size_t, Row&& r) {
    s.Rows.push_back(std::move(r));
    return base::Ok();
  };
  hooks.OnRule = [&](size_t, size_t, Rule&& r) {
    if (!s.Rules) s.Rules.emplace();
    s.Rules->push_back(std::move(r));
    return base::Ok();
  };
  TRY(ScanGrid(text, at, &hooks));
  return s;
}

json::Value CellJSON(const Cell* cell) {
  if (cell == nullptr || cell->Hidden) return json::Value();
  TypedValue typed = CellValue(cell);
  json::Value value = ToJson(typed);
  if (!cell->F && !cell->V && !cell->Fmt && !cell->Style && cell->Colspan == 0 && cell->Rowspan == 0) return value;
  json::Value obj = json::Value::MakeObject();
  if (cell->F) obj.Set("f", *cell->F);
  obj.Set("v", std::move(value));
  auto shown = Shown(typed);
  if (!shown || *shown != cell->Text) obj.Set("text", cell->Text);
  if (cell->Fmt) obj.Set("fmt", *cell->Fmt);
  if (cell->Style) obj.Set("style", *cell->Style);
  if (cell->Colspan) obj.Set("colspan", static_cast<long long>(cell->Colspan));
  if (cell->Rowspan) obj.Set("rowspan", static_cast<long long>(cell->Rowspan));
  return obj;
}

json::Value RowJSON(const Row& row) { return RowWithCells(row, 0, row.Cells.size()); }

json::Value Tab(const Sheet& sheet) {
  json::Array cols, rows;
  for (const Col& c : sheet.Cols) cols.emplace_back(c.ID);
  rows.reserve(sheet.Rows.size());
  for (const Row& r : sheet.Rows) rows.push_back(RowJSON(r));
  json::Value v = json::Value::MakeObject();
  v.Set("cols", std::move(cols)).Set("rows", std::move(rows));
  if (sheet.Stale) v.Set("stale", true);
  return v;
}

std::string JsQuote(std::string_view text) {
  std::string out;
  json::AppendQuoted(&out, text, json::Style::kGo, /*escape_html=*/false);
  return out;
}

Refusable<std::pair<int64_t, int64_t>> ParseCell(std::string_view cell, std::string_view whole_range) {
  int64_t col = 0, row = 0;
  if (!ParseA1(cell, &col, &row) || col > kMaxColumn)
    return std::unexpected(BadRange(
        fmt::format("range {} is not an A1 cell or rectangle such as B2 or A1:C3", JsQuote(whole_range))));
  return std::pair<int64_t, int64_t>{row - 1, col - 1};
}

Refusable<CellRange> ParseRange(const json::Value& range) {
  if (!range.IsString()) return std::unexpected(BadRange("range must be text such as A1:C3"));
  std::string_view text = range.string();
  size_t colon = text.find(':');
  if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
    return std::unexpected(BadRange(fmt::format("range {} has more than one colon", JsQuote(text))));
  auto first = ParseCell(text.substr(0, colon), text);
  if (!first) return std::unexpected(first.error());
  auto second = first;
  if (colon != std::string_view::npos) {
    second = ParseCell(text.substr(colon + 1), text);
    if (!second) return std::unexpected(second.error());
  }
  CellRange r{first->first, first->second, second->first, second->second};
  if (r.Row1 < r.Row0 || r.Col1 < r.Col0)
    return std::unexpected(
        BadRange(fmt::format("range {} is reversed: write the top left cell first", JsQuote(text))));
  return r;
}

Refusable<json::Value> ReadRange(const Sheet& sheet, const json::Value& range, const json::Value* render) {
  std::string_view how = "values";
  if (render) {
    if (!render->IsString() ||
        (render->string() != "values" && render->string() != "formulas" && render->string() != "cells"))
      return std::unexpected(QueryRefused{std::string(kBadRender),
                                          "render must be one of \"values\", \"formulas\", \"cells\""});
    how = render->string();
  }
  auto r = ParseRange(range);
  if (!r) return std::unexpected(r.error());
  const int64_t rows = static_cast<int64_t>(sheet.Rows.size());
  const int64_t cols = static_cast<int64_t>(sheet.Cols.size());
  int64_t row_end = std::min(r->Row1, rows - 1);  // inclusive; below Row0 when none
  size_t n = r->Col0 < cols ? static_cast<size_t>(std::min(r->Col1, cols - 1) - r->Col0 + 1) : 0;
  size_t c0 = static_cast<size_t>(r->Col0);
  json::Value out = json::Value::MakeObject();
  if (how == "cells") {
    json::Array ids, out_rows;
    for (size_t k = 0; k < n; k++) ids.emplace_back(sheet.Cols[c0 + k].ID);
    for (int64_t i = r->Row0; i <= row_end; i++) out_rows.push_back(RowWithCells(sheet.Rows[i], c0, n));
    out.Set("cols", std::move(ids)).Set("rows", std::move(out_rows));
    return out;
  }
  bool formulas = how == "formulas";
  json::Array values;
  for (int64_t i = r->Row0; i <= row_end; i++) {
    const Row& row = sheet.Rows[i];
    json::Array line;
    line.reserve(n);
    for (size_t k = 0; k < n; k++) {
      const Cell* cell = c0 + k < row.Cells.size() && row.Cells[c0 + k] ? &*row.Cells[c0 + k] : nullptr;
      if (formulas && cell && !cell->Hidden && cell->F)
        line.emplace_back(*cell->F);
      else
        line.push_back(ToJson(CellValue(cell)));
    }
    values.push_back(json::Value(std::move(line)));
  }
  out.Set("values", std::move(values));
  return out;
}

}  // namespace fernwick::gridcodec
