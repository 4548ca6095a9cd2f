#include "core/data/sheets/grid_writer.h"

namespace fernwick::gridcodec {
namespace {

constexpr int64_t kCountLimit = 10000000;
constexpr std::string_view kEmptyCell = "<td></td>";

base::Status Clean(std::string_view text, std::string_view what) {
  if (text.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
    return base::Failf("grid codec: {} holds a carriage return or NUL", what);
  }
  return base::Ok();
}

base::Status Attr(std::string& out, std::string_view name, std::string_view value) {
  auto esc = AttrEscape(value);
  if (!esc) return std::unexpected(esc.error());
  out += ' ';
  out += name;
  out += "=\"";
  out += *esc;
  out += '"';
  return base::Ok();
}

base::Status WriteCount(std::string& out, int64_t value, int64_t minimum, std::string_view name) {
  if (value < minimum || value >= kCountLimit) {
    return base::Failf("grid codec: {} must be a whole number from {} to {}", name, minimum, kCountLimit - 1);
  }
  out += ' ';
  out += name;
  out += "=\"" + std::to_string(value) + "\"";
  return base::Ok();
}

}  // namespace

base::Result<std::string> TextEscape(std::string_view text) {
  TRY(Clean(text, "cell text"));
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

base::Result<std::string> AttrEscape(std::string_view text) {
  TRY(Clean(text, "attribute value"));
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

base::Result<std::string> CellHTML(const std::optional<Cell>& cell) {
  if (!cell) return std::string(kEmptyCell);
  const Cell& c = *cell;
  if (c.Hidden && !c.Text.empty()) return base::Fail("grid codec: a hidden cell holds no text");
  std::string out = "<td";
  if (c.N) out += " n";
  if (c.T) out += " t";
  if (c.F) TRY(Attr(out, "f", *c.F));
  if (c.V) TRY(Attr(out, "v", *c.V));
  if (c.Fmt) TRY(Attr(out, "fmt", *c.Fmt));
  if (c.Colspan != 0) TRY(WriteCount(out, c.Colspan, 2, "colspan"));
  if (c.Rowspan != 0) TRY(WriteCount(out, c.Rowspan, 2, "rowspan"));
  if (c.Hidden) out += " hidden";
  if (c.Style) TRY(Attr(out, "style", *c.Style));
  out += '>';
  out += TRY(TextEscape(c.Text));
  out += "</td>";
  return out;
}

base::Status AppendRowHTML(const Row& row, std::string& out) {
  std::string cells;
  size_t keep = 0;  // length of cells up to the last non-empty cell
  for (const auto& cell : row.Cells) {
    std::string html = TRY(CellHTML(cell));
    cells += html;
    if (html != kEmptyCell) keep = cells.size();
  }
  cells.resize(keep);
  std::string style;
  if (row.Style) TRY(Attr(style, "style", *row.Style));
  std::string head = "<tr";
  TRY(Attr(head, "data-id", row.ID));
  TRY(Attr(head, "data-pos", row.Pos));
  out += head;
  if (row.Hidden) out += " hidden";
  out += style;
  out += '>';
  out += cells;
  out += "</tr>";
  return base::Ok();
}

base::Result<std::string> RowHTML(const Row& row) {
  std::string out;
  TRY(AppendRowHTML(row, out));
  return out;
}

}  // namespace fernwick::gridcodec
