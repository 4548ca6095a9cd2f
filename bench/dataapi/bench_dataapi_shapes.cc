// Page data on generated pages of growing size, to see that time grows with
// the page and no faster:
//
//   bench_dataapi_shapes [--iterations N] [--only nested|growth|contains]
//
// nested: lists nested 1,000, 4,000 and 16,000 levels deep (each item a name
// and the list of the next level), read by the rules tag (the data
// interface's read: ReadDocument) and as the data-loss guard reads a page
// after a save (ExtractIsland). Prints the median milliseconds of each, the
// microseconds per level, and the ratio of the time per level at 16,000 to
// that at 1,000 levels (goal: within 1.5x).
//
// growth: a list grown from a tenth of its rows to 1,000 and to 16,000 rows
// in three shapes (one plain run; rows separated by other elements; a run
// beside a no-data region of editor controls). Prints the median
// milliseconds, the microseconds per row and the same ratio (goal: 1.5x).
//
// contains: a read whose rule is [a*="<1 KB pattern>" i] on an element whose
// attribute of 256 KiB, 1 MiB and 4 MiB almost matches the pattern at every
// offset; prints the milliseconds per MiB and their ratio (goal: 1.5x).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/dataapi/read_document.h"
#include "core/dataapi/strict_json.h"
#include "core/dataapi/write_document.h"
#include "core/dataguard/island.h"

namespace {

namespace dataapi = fernwick::dataapi;
namespace dataguard = fernwick::dataguard;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_dataapi_shapes: %s\n", what.c_str());
  std::exit(1);
}

// Median milliseconds of n runs of f.
double Median(int n, const std::function<void()>& f) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html><head><title>Shapes</title>\n"
    "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">";

// Lists nested `levels` deep: every item has a name and holds the next list.
std::string NestedPage(int levels) {
  std::string page(kHead);
  page += "{\"items\": [\"li\", {\"name\": \":scope > b\"}]}</script>\n</head><body>\n";
  for (int i = 0; i < levels; ++i) page += fmt::format("<ul><li><b>item {}</b>", i);
  for (int i = 0; i < levels; ++i) page += "</li></ul>";
  page += "\n</body></html>\n";
  return page;
}

void BenchNested(int n) {
  const int levels[] = {1000, 4000, 16000};
  double per_level[2][3] = {};
  for (int k = 0; k < 3; ++k) {
    const std::string page = NestedPage(levels[k]);
    size_t items = 0;
    double read_ms = Median(n, [&] {
      auto got = dataapi::ReadDocument(page);
      if (!got || !got->Found) Die("read failed: " + (got ? std::string("no rules") : got.error().message()));
      items = got->Data.object().Get("items")->list().size();
    });
    if (items != static_cast<size_t>(levels[k])) Die("read the wrong number of items");
    double guard_ms = Median(n, [&] {
      auto island = dataguard::ExtractIsland(page);
      if (!island || !*island) Die("the guard could not read the page");
    });
    per_level[0][k] = read_ms * 1000 / levels[k];
    per_level[1][k] = guard_ms * 1000 / levels[k];
    std::printf("nested levels=%d bytes=%zu read_ms=%.2f read_us_per_level=%.3f guard_ms=%.2f guard_us_per_level=%.3f\n",
                levels[k], page.size(), read_ms, per_level[0][k], guard_ms, per_level[1][k]);
  }
  std::printf("nested per-level ratio 16000/1000: read=%.2fx guard=%.2fx (goal <= 1.5x)\n",
              per_level[0][2] / per_level[0][0], per_level[1][2] / per_level[1][0]);
}

struct Shape {
  const char* name;
  std::string_view after_row;  // markup after every row
  std::string_view tail;       // markup after the rows
};

// A list of `rows` rows in the shape, and data of `items` items: the rows'
// own texts first, then new ones.
std::string GrowthPage(const Shape& s, int rows) {
  std::string page(kHead);
  page += "{\"r\": [\"#l .r\", \".\"]}</script>\n</head><body>\n<ul id=l>\n";
  for (int i = 0; i < rows; ++i) page += fmt::format("<li class=r>row {}</li>{}\n", i, s.after_row);
  page += s.tail;
  page += "</ul>\n</body></html>\n";
  return page;
}

dataapi::Value GrowthData(int rows, int items) {
  std::string json = "{\"r\":[";
  for (int i = 0; i < items; ++i) json += fmt::format("{}\"{} {}\"", i ? "," : "", i < rows ? "row" : "new", i);
  json += "]}";
  auto v = dataapi::ParseStrict(json);
  if (!v) Die("bad data");
  return *v;
}

void BenchGrowth(int n) {
  const Shape shapes[] = {
      {"plain-run", "", ""},
      {"separated", "<p class=note>between</p>", ""},
      {"no-data-region", "", "<div no-data class=controls><button>Add</button></div>\n"},
  };
  const int sizes[] = {1000, 16000};
  for (const Shape& s : shapes) {
    double per_row[2] = {};
    for (int k = 0; k < 2; ++k) {
      const int items = sizes[k], rows = items / 10;
      const std::string page = GrowthPage(s, rows);
      const dataapi::Value data = GrowthData(rows, items);
      double ms = Median(n, [&] {
        auto got = dataapi::WriteDocument(page, data);
        if (!got) Die(std::string(s.name) + " write failed: " + got.error().message());
      });
      per_row[k] = ms * 1000 / items;
      std::printf("growth shape=%s rows=%d items=%d write_ms=%.2f us_per_row=%.3f\n", s.name, rows, items, ms,
                  per_row[k]);
    }
    std::printf("growth shape=%s per-row ratio 16000/1000: %.2fx (goal <= 1.5x)\n", s.name, per_row[1] / per_row[0]);
  }
}

// A page whose one element carries an attribute of `bytes` bytes that a 1 KB
// pattern almost matches at every offset, and matches at its very end.
std::string ContainsPage(size_t bytes, const std::string& pattern) {
  std::string page(kHead);
  page += "{\"v\": \"[data-v*=\\\"" + pattern + "\\\" i]@title\"}</script>\n</head><body>\n<p title=found data-v=\"";
  page.append(bytes - pattern.size(), 'a');
  page += "aaaaB\">x</p>\n</body></html>\n";
  return page;
}

void BenchContains(int n) {
  const std::string pattern = std::string(1023, 'A') + "b";  // folded: a...ab
  const size_t sizes[] = {256 << 10, 1 << 20, 4 << 20};
  double per_mib[3] = {};
  for (int k = 0; k < 3; ++k) {
    const std::string page = ContainsPage(sizes[k], pattern);
    double ms = Median(n, [&] {
      auto got = dataapi::ReadDocument(page);
      if (!got || !got->Found) Die("contains read failed");
      const dataapi::Value* v = got->Data.object().Get("v");
      if (v == nullptr || !v->IsText() || v->text() != "found") Die("contains read the wrong value");
    });
    per_mib[k] = ms / (static_cast<double>(sizes[k]) / (1 << 20));
    std::printf("contains attribute_bytes=%zu pattern_bytes=%zu read_ms=%.2f ms_per_mib=%.3f\n", sizes[k],
                pattern.size(), ms, per_mib[k]);
  }
  std::printf("contains per-MiB ratio 4 MiB/256 KiB: %.2fx (goal <= 1.5x)\n", per_mib[2] / per_mib[0]);
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 5;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--iterations") iterations = std::max(1, std::atoi(argv[i + 1]));
    if (std::string_view(argv[i]) == "--only") only = argv[i + 1];
  }
  if (only.empty() || only == "nested") BenchNested(iterations);
  if (only.empty() || only == "growth") BenchGrowth(iterations);
  if (only.empty() || only == "contains") BenchContains(iterations);
  return 0;
}
