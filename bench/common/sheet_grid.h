// The generated sheet the grid benchmarks work on: a header row and `rows`
// data rows of 8 columns in body groups of 50, with numbers, escaped text,
// formulas, formats, merged and hidden cells, styles and non-ASCII text.
#pragma once

#include <string>

#include <fmt/format.h>

namespace bench {

inline constexpr int kSheetCols = 8;
inline constexpr int kSheetGroupSize = 50;

// The grid markup; row r's order key is "b" and r + first_pos in six digits;
// tail closes the last body group and the table (rules may go in between).
inline std::string SheetGrid(int rows, int first_pos, const std::string& tail = "</tbody></table>") {
  std::string g = "<table grid freeze-cols=\"1\"><colgroup>";
  for (int c = 0; c < kSheetCols; c++) g += fmt::format("<col data-id=\"c{}\" data-pos=\"a{}\">", c, c);
  g += "</colgroup>\n<thead>\n<tr data-id=\"h\" data-pos=\"a\">";
  for (int c = 0; c < kSheetCols; c++) g += fmt::format("<td>Column {}</td>", c);
  g += "</tr>\n</thead>";
  for (int r = 0; r < rows; r++) {
    if (r % kSheetGroupSize == 0) g += r ? "</tbody><tbody>\n" : "<tbody>\n";
    g += fmt::format("<tr data-id=\"r{}\" data-pos=\"b{:06d}\">", r, r + first_pos);
    g += fmt::format("<td n>{}</td>", r * 3);
    g += fmt::format("<td>Item {} &amp; co &lt;{}&gt;</td>", r, r % 7);
    g += fmt::format("<td n f=\"=A{}*2\" v=\"{}\">{}</td>", r + 2, r * 6, r * 6);
    g += r % 5 == 0 ? "<td></td>" : fmt::format("<td fmt=\"0.00\">{}.50</td>", r % 100);
    g += r % 9 == 0 ? "<td colspan=\"2\">merged</td><td hidden></td>" : "<td>TRUE</td><td t>007</td>";
    g += fmt::format("<td style=\"color:red\">note \"{}\"</td>", r);
    g += "<td>\xC3\xA9t\xC3\xA9</td></tr>\n";
  }
  return g + tail;
}

}  // namespace bench
