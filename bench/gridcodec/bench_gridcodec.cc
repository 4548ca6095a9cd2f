// Reads one generated 10,000-row grid (8 columns of numbers, texts with
// references, formulas, merges and empty cells) and prints the median time
// of: the strict scan alone, the strict read to a Sheet (GridModel), the
// strict read with the sheet's JSON, and the lenient read of the same grid
// (HTML parse, tree model and the sheet's JSON), with the ratio lenient /
// strict read (above 1 means the strict path is faster). Goal: the strict
// read under 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/data/sheets/range.h"
#include "core/data/sheets/scan.h"
#include "core/data/sheets/tree_model.h"
#include "bench/common/sheet_grid.h"
#include "lib/html/parse.h"
#include "lib/json/writer.h"

namespace {

using fernwick::gridcodec::GridModel;
using fernwick::gridcodec::ScanGrid;
using fernwick::gridcodec::Tab;
using fernwick::gridcodec::TreeModel;

constexpr int kRows = 10000;
constexpr int kCols = bench::kSheetCols;
constexpr int kRuns = 15;

std::string MakeGrid() {
  return bench::SheetGrid(kRows, 0,
                          "</tbody><template rules>\n<rule data-id=\"k\" data-pos=\"a\" kind=\"list\" range=\"B2:B9\" "
                          "items=\"[&quot;x&quot;,&quot;y&quot;]\"></rule>\n</template></table>");
}

double MedianMs(const std::function<void()>& f) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; i++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  const std::string grid = MakeGrid();
  const std::string page = "<!doctype html><body><section item>" + grid + "</section>";
  size_t sink = 0;

  double scan = MedianMs([&] {
    auto end = ScanGrid(grid, 0);
    if (!end) {
      std::fprintf(stderr, "scan failed: %s\n", end.error().message().c_str());
      std::exit(1);
    }
    sink += *end;
  });
  double model = MedianMs([&] {
    auto sheet = GridModel(grid, 0);
    if (!sheet) std::exit(1);
    sink += sheet->Rows.size();
  });
  double strict = MedianMs([&] {
    auto sheet = GridModel(grid, 0);
    if (!sheet) std::exit(1);
    sink += json::Write(Tab(*sheet))->size();
  });
  double lenient = MedianMs([&] {
    auto doc = html::Parse(page);
    if (!doc) std::exit(1);
    for (html::Node* n = (*doc)->root(); n; n = html::NextInTree(n, (*doc)->root())) {
      if (n->IsHtml("table")) {
        sink += json::Write(Tab(TreeModel(n)))->size();
        break;
      }
    }
  });
  std::printf("grid: %d rows x %d cols, %.2f MiB\n", kRows + 1, kCols, grid.size() / 1048576.0);
  std::printf("strict scan only:              %8.2f ms\n", scan);
  std::printf("strict read to a Sheet:        %8.2f ms\n", model);
  std::printf("strict read (scan+model+JSON): %8.2f ms  (goal < 50 ms: %s)\n", strict, strict < 50 ? "met" : "MISSED");
  std::printf("lenient read (parse+tree+JSON):%8.2f ms\n", lenient);
  std::printf("ratio lenient / strict read:   %8.2fx\n", lenient / strict);
  return sink == 0;
}
