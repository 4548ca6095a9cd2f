#include "core/data/sheets/grid_patch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "core/data/sheets/cell_value.h"
#include "core/data/sheets/grid_writer.h"
#include "core/data/sheets/order_key.h"
#include "core/data/sheets/range.h"
#include "core/data/sheets/scan.h"
#include "lib/base/random_bytes.h"

namespace fernwick::gridcodec {
namespace {

constexpr std::string_view kIdAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kTableEnd = "</table>";
constexpr std::string_view kBodyEnd = "</tbody>";

struct GridRow {
  Row row;
  size_t start = 0, end = 0;
};

struct GridGroup {
  size_t start = 0, end = 0;
  bool frozen = false;
  int64_t rows = 0;
};

struct GridState {
  std::vector<Col> cols;
  std::vector<GridRow> rows;
  std::vector<GridGroup> groups;
  size_t startEnd = 0;
  ptrdiff_t rulesAt = -1;
  Table table;
  size_t end = 0;
};

struct Edit {
  size_t start, end;
  std::string bytes;
};

std::unexpected<base::Error> Refuse(std::string_view code, std::string message) {
  return std::unexpected(QueryRefused{std::string(code), std::move(message)}.ToError());
}

base::Result<GridState> ReadGrid(std::string_view markup) {
  GridState g;
  ScanHooks hooks;
  hooks.OnTable = [&](const Table& t) {
    g.table = t;
    return base::Ok();
  };
  hooks.OnCol = [&](const Col& c) {
    g.cols.push_back(c);
    return base::Ok();
  };
  hooks.OnRow = [&](size_t s, size_t e, size_t, Row&& r) {
    g.rows.push_back(GridRow{std::move(r), s, e});
    return base::Ok();
  };
  hooks.OnGroup = [&](size_t s, size_t e, bool head) {
    g.groups.push_back(GridGroup{s, e, head, 0});
    return base::Ok();
  };
  hooks.OnRules = [&](size_t s, size_t) {
    g.rulesAt = ptrdiff_t(s);
    return base::Ok();
  };
  g.end = TRY(ScanGrid(markup, 0, &hooks));
  g.startEnd = markup.find('>') + 1;
  size_t gi = 0;
  for (const GridRow& r : g.rows) {
    while (gi < g.groups.size() && r.start >= g.groups[gi].end) gi++;
    if (gi < g.groups.size()) g.groups[gi].rows++;
  }
  return g;
}

// The cell a value makes, or a refusal.
base::Result<Cell> Content(const json::Value& v) {
  Cell c;
  switch (v.kind()) {
    case json::Kind::kNull:
      return c;
    case json::Kind::kBool:
      c.Text = TRY(Shown(TypedValue(v.bool_value())));
      return c;
    case json::Kind::kNumber: {
      double d = v.number().value();
      if (std::isinf(d)) {
        return Refuse(kBadValue, d > 0 ? "Infinity is not a finite number" : "-Infinity is not a finite number");
      }
      c.Text = TRY(Shown(TypedValue(d)));
      c.N = true;
      return c;
    }
    case json::Kind::kString: {
      const std::string& s = v.string();
      if (s.find('\0') != std::string::npos) return Refuse(kBadValue, "text holds a NUL character");
      std::string t;
      t.reserve(s.size());
      for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\r') {
          t += '\n';
          if (i + 1 < s.size() && s[i + 1] == '\n') i++;
        } else {
          t += s[i];
        }
      }
      if (!t.empty() && t[0] == '=') {
        c.F = std::move(t);
        return c;
      }
      if (!t.empty()) {
        TypedValue typed = Typed(t, false);
        const std::string* same = std::get_if<std::string>(&typed);
        c.T = !(same && *same == t);
      }
      c.Text = std::move(t);
      return c;
    }
    default:
      return Refuse(kBadValue, "a value is a number, true, false, text or null");
  }
}

// The new content of a position, or none for an empty one.
base::Result<std::optional<Cell>> SetCell(const std::optional<Cell>& old, const json::Value& v) {
  Cell c = TRY(Content(v));
  if (old) {
    c.Fmt = old->Fmt;
    c.Colspan = old->Colspan;
    c.Rowspan = old->Rowspan;
    c.Style = old->Style;
  }
  if (c.Text.empty() && !c.N && !c.T && !c.F && !c.Fmt && c.Colspan == 0 && c.Rowspan == 0 && !c.Style) {
    return std::optional<Cell>();
  }
  return std::optional<Cell>(std::move(c));
}

bool FormatMakesStale(const std::optional<Cell>& cell, const GridState& g, size_t col) {
  if (!cell || !cell->N) return false;
  const std::optional<std::string>* fmt = &cell->Fmt;
  if (!cell->Fmt && col < g.cols.size()) fmt = &g.cols[col].Fmt;
  return *fmt && !(*fmt)->empty() && **fmt != "@";
}

bool RowsOfLists(const json::Value* v) {
  if (!v || !v->IsArray() || v->array().empty()) return false;
  for (const auto& r : v->array()) {
    if (!r.IsArray()) return false;
  }
  return true;
}

bool HasFormula(const Row& r) {
  for (const auto& c : r.Cells) {
    if (c && c->F) return true;
  }
  return false;
}

class Patcher {
 public:
  Patcher(std::string_view markup, GridState g, const std::function<std::string()>& new_id)
      : markup_(markup), g_(std::move(g)), new_id_(new_id) {
    for (const GridRow& r : g_.rows) used_.insert(r.row.ID);
    for (const Col& c : g_.cols) used_.insert(c.ID);
  }

  base::Status Run(const json::Array& ops) {
    for (const json::Value& op : ops) {
      const json::Value* range = op.IsObject() ? op.Find("range") : nullptr;
      const json::Value* append = op.IsObject() ? op.Find("append") : nullptr;
      if (range && range->IsString() && !append) {
        TRY(ApplyRange(op, range->string()));
      } else if (append && !range) {
        TRY(ApplyAppend(*append));
      } else {
        return Refuse(kBadPatch, "an operation is { range, values } or { append }");
      }
    }
    return base::Ok();
  }

  base::Result<GridPatch> Finish() {
    bool stale = g_.table.Stale || stale_;
    for (size_t i = 0; i < g_.rows.size() && !stale; i++) {
      auto it = edited_.find(i);
      stale = HasFormula(it != edited_.end() ? it->second : g_.rows[i].row);
    }
    for (size_t i = 0; i < appended_.size() && !stale; i++) stale = HasFormula(appended_[i]);

    std::vector<Edit> edits;
    std::string start = "<table grid";
    if (g_.table.FreezeCols != 0) start += " freeze-cols=\"" + std::to_string(g_.table.FreezeCols) + "\"";
    if (stale) start += " stale";
    start += ">";
    edits.push_back(Edit{0, g_.startEnd, std::move(start)});
    for (const auto& [index, row] : edited_) {
      edits.push_back(Edit{g_.rows[index].start, g_.rows[index].end, TRY(RowHTML(row))});
    }
    if (!appended_.empty()) TRY(AppendEdits(edits));
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });

    GridPatch out;
    size_t extra = 0;
    for (const Edit& e : edits) extra += e.bytes.size();
    out.HTML.reserve(markup_.size() + extra);
    size_t copied = 0;
    for (const Edit& e : edits) {
      out.HTML.append(markup_.substr(copied, e.start - copied));
      out.HTML += e.bytes;
      copied = e.end;
    }
    out.HTML.append(markup_.substr(copied));
    out.Counts.Cells = cells_;
    out.Counts.Rows = int64_t(appended_.size());
    out.Stale = stale;
    return out;
  }

 private:
  base::Status ApplyRange(const json::Value& op, const std::string& text) {
    const json::Value* values = op.Find("values");
    if (!RowsOfLists(values)) {
      return Refuse(kBadPatch, "values is a non-empty array of rows, each an array of values");
    }
    auto range = ParseRange(*op.Find("range"));
    if (!range) return std::unexpected(range.error().ToError());
    const json::Array& rows = values->array();
    int64_t height = range->Row1 - range->Row0 + 1, width = range->Col1 - range->Col0 + 1;
    if (height > 1 || width > 1) {
      bool fits = int64_t(rows.size()) == height;
      for (const auto& r : rows) fits = fits && int64_t(r.array().size()) == width;
      if (!fits) {
        return Refuse(kBadPatch, fmt::format("values must be {} rows of {} for range {}", height, width, text));
      }
    }
    size_t longest = 0;
    for (const auto& r : rows) longest = std::max(longest, r.array().size());
    if (size_t(range->Row0) + rows.size() > g_.rows.size() || size_t(range->Col0) + longest > g_.cols.size()) {
      return Refuse(kOutsideSheet,
                    fmt::format("range {} reaches past the sheet's rows or columns; append new rows instead", text));
    }
    for (size_t k = 0; k < rows.size(); k++) {
      size_t index = size_t(range->Row0) + k;
      auto it = edited_.find(index);
      Row row = it != edited_.end() ? it->second : g_.rows[index].row;
      const json::Array& vals = rows[k].array();
      for (size_t l = 0; l < vals.size(); l++) {
        size_t col = size_t(range->Col0) + l;
        if (col < row.Cells.size() && row.Cells[col] && row.Cells[col]->Hidden) {
          return Refuse(kCoveredCell, fmt::format("range {} writes into a merged cell's covered position", text));
        }
        if (row.Cells.size() <= col) row.Cells.resize(col + 1);
        row.Cells[col] = TRY(SetCell(row.Cells[col], vals[l]));
        if (FormatMakesStale(row.Cells[col], g_, col)) stale_ = true;
        cells_++;
      }
      edited_[index] = std::move(row);
    }
    return base::Ok();
  }

  base::Status ApplyAppend(const json::Value& append) {
    if (!RowsOfLists(&append)) {
      return Refuse(kBadPatch, "append is a non-empty array of rows, each an array of values");
    }
    for (const json::Value& values : append.array()) {
      const json::Array& vals = values.array();
      if (vals.size() > g_.cols.size()) {
        return Refuse(kOutsideSheet, "an appended row has more values than the sheet has columns");
      }
      std::string id = new_id_ ? new_id_() : RandomRowID();
      while (used_.contains(id)) id = new_id_ ? new_id_() : RandomRowID();
      used_.insert(id);
      Row row;
      row.ID = std::move(id);
      row.Pos = TRY(KeyBetween(LastKey(), std::nullopt));
      row.Cells.reserve(vals.size());
      for (size_t l = 0; l < vals.size(); l++) {
        row.Cells.push_back(TRY(SetCell(std::nullopt, vals[l])));
        if (FormatMakesStale(row.Cells.back(), g_, l)) stale_ = true;
        if (row.Cells.back()) cells_++;
      }
      appended_.push_back(std::move(row));
    }
    return base::Ok();
  }

  std::optional<std::string_view> LastKey() const {
    if (!appended_.empty()) return appended_.back().Pos;
    for (size_t i = g_.rows.size(); i-- > 0;) {
      if (IsOrderKey(g_.rows[i].row.Pos)) return g_.rows[i].row.Pos;
    }
    return std::nullopt;
  }

  base::Status AppendEdits(std::vector<Edit>& edits) const {
    size_t insert_at = g_.rulesAt >= 0 ? size_t(g_.rulesAt) : g_.end - kTableEnd.size();
    size_t room = 0;
    if (!g_.groups.empty() && !g_.groups.back().frozen) {
      room = size_t(std::max<int64_t>(0, kRowsPerBodyGroup - g_.groups.back().rows));
    }
    size_t next = 0;
    if (room > 0) {
      std::string bytes;
      for (; next < appended_.size() && next < room; next++) {
        TRY(AppendRowHTML(appended_[next], bytes));
        bytes += '\n';
      }
      size_t at = g_.groups.back().end - kBodyEnd.size();
      edits.push_back(Edit{at, at, std::move(bytes)});
    }
    if (next < appended_.size()) {
      std::string bytes;
      while (next < appended_.size()) {
        bytes += "<tbody>\n";
        for (size_t n = 0; n < size_t(kRowsPerBodyGroup) && next < appended_.size(); n++, next++) {
          TRY(AppendRowHTML(appended_[next], bytes));
          bytes += '\n';
        }
        bytes += kBodyEnd;
      }
      edits.push_back(Edit{insert_at, insert_at, std::move(bytes)});
    }
    return base::Ok();
  }

  std::string_view markup_;
  GridState g_;
  const std::function<std::string()>& new_id_;
  std::unordered_set<std::string> used_;
  std::map<size_t, Row> edited_;
  std::vector<Row> appended_;
  int64_t cells_ = 0;
  bool stale_ = false;
};

}  // namespace

json::Value Changed::ToJson() const {
  json::Value v = json::Value::MakeObject();
  v.Set("cells", json::Value(Cells));
  v.Set("rows", json::Value(Rows));
  if (Sheets != 0) v.Set("sheets", json::Value(Sheets));
  return v;
}

std::string RandomRowID() {
  std::string bytes = base::RandomBytes(6);
  std::string id = "r";
  for (unsigned char b : bytes) id += kIdAlphabet[b % kIdAlphabet.size()];
  return id;
}

base::Result<GridPatch> PatchGrid(std::string_view markup, const json::Array& ops,
                                  const std::function<std::string()>& new_id) {
  if (ops.empty()) return Refuse(kBadPatch, "patch is a non-empty list of operations");
  GridState g = TRY(ReadGrid(markup));
  Patcher p(markup, std::move(g), new_id);
  TRY(p.Run(ops));
  return p.Finish();
}

}  // namespace fernwick::gridcodec
