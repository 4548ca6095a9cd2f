// Patches one generated 10,000-row grid (8 columns: numbers, texts,
// formulas, formats, merges) and prints the median time of: appending
// 1,000 rows and writing one cell, each on the grid's bytes (PatchGrid) and
// through a page that holds the grid as a sheet section (PatchDocument,
// which also finds the sheet and respells formulas). Goal: both under 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/sheet_grid.h"
#include "core/data/rules/sheet_patch.h"
#include "core/data/values/strict_json.h"
#include "core/data/sheets/grid_patch.h"
#include "lib/json/reader.h"

namespace {

constexpr int kRows = 10000;
constexpr int kCols = bench::kSheetCols;
constexpr int kAppend = 1000;
constexpr int kRuns = 11;

std::string MakeGrid() { return bench::SheetGrid(kRows, 1); }

std::string AppendOps() {
  std::string rows;
  for (int i = 0; i < kAppend; i++) {
    rows += fmt::format("{}[{},\"new {}\",\"=A{}*2\",1.5,true,\"x\",\"y\",\"z\"]", i ? "," : "", i, i, i + 2);
  }
  return "[{\"append\":[" + rows + "]}]";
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

void Die(const base::Error& e) {
  std::fprintf(stderr, "patch failed: %s\n", e.message().c_str());
  std::exit(1);
}

}  // namespace

int main() {
  using namespace fernwick;
  const std::string grid = MakeGrid();
  const std::string page =
      "<!doctype html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"2\">{\"sheets\": \"[items=sheets]@codec(sheet)\"}</script></head><body>\n"
      "<div items=\"sheets\"><section item data-id=\"s1\"><h2 bind=\"name\">Big</h2>" +
      grid + "</section></div></body></html>";
  const std::string append_text = AppendOps();
  const std::string cell_text = R"([{"range":"B5000","values":[["changed"]]}])";
  const json::Array append = json::Read(append_text)->array();
  const json::Array cell = json::Read(cell_text)->array();
  const dataapi::Value append_doc = *dataapi::ParseStrict(append_text);
  const dataapi::Value cell_doc = *dataapi::ParseStrict(cell_text);
  size_t sink = 0;

  double grid_append = MedianMs([&] {
    auto got = gridcodec::PatchGrid(grid, append);
    if (!got) Die(got.error());
    sink += got->HTML.size();
  });
  double grid_cell = MedianMs([&] {
    auto got = gridcodec::PatchGrid(grid, cell);
    if (!got) Die(got.error());
    sink += got->HTML.size();
  });
  double doc_append = MedianMs([&] {
    auto got = dataapi::PatchDocument(page, append_doc, "");
    if (!got) Die(got.error());
    sink += got->HTML.size();
  });
  double doc_cell = MedianMs([&] {
    auto got = dataapi::PatchDocument(page, cell_doc, "");
    if (!got) Die(got.error());
    sink += got->HTML.size();
  });
  auto verdict = [](double ms) { return ms < 50 ? "met" : "MISSED"; };
  std::printf("grid: %d rows x %d cols, %.2f MiB\n", kRows + 1, kCols, grid.size() / 1048576.0);
  std::printf("PatchGrid append %d rows:     %8.2f ms  (goal < 50 ms: %s)\n", kAppend, grid_append, verdict(grid_append));
  std::printf("PatchGrid one cell:            %8.2f ms  (goal < 50 ms: %s)\n", grid_cell, verdict(grid_cell));
  std::printf("PatchDocument append %d rows: %8.2f ms  (goal < 50 ms: %s)\n", kAppend, doc_append, verdict(doc_append));
  std::printf("PatchDocument one cell:        %8.2f ms  (goal < 50 ms: %s)\n", doc_cell, verdict(doc_cell));
  return sink == 0;
}
