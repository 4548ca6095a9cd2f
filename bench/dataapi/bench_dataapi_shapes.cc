// Page data on generated pages of growing size, to see that time grows with
// the page and no faster:
//
//   bench_dataapi_shapes [--iterations N] [--only nested|deep_write|growth|templates|contains]
//                        [--shape TEXT] [--levels N] [--measure NAME]
//
// --shape: only the nested rules holding TEXT; --levels: only that nested
// size (1000, 4000 or 16000); --measure: only that nested measure (parse,
// read, guard or write_back): for profiling one size and one measure.
//
// nested: lists nested 1,000, 4,000 and 16,000 levels deep (each item a name
// and the list of the next level), under eight kinds of item rules, read by
// the rules tag (the data interface's read: ReadDocument), as the data-loss
// guard reads a page after a save (ExtractIsland), and written back (what a
// restore does), beside one parse of the same page (the floor, in the same
// run). In every round (--iterations rounds) the sizes take turns three
// times per measure, and a smaller size repeats its work to cover as many
// levels as the largest, so a change of the machine's load lands on every
// size and no sample is a millisecond or two. Prints each size's median microseconds per level with
// the rounds' spread, and the ratio of the time per level at 16,000 to that
// at 1,000 levels (goal: within 1.5x) with the spread of the rounds' ratios.
//
// deep_write: the same nested lists (1,000, 4,000 and 16,000 levels) written
// with changed data at every level: every item's name replaced (a text
// write), and every item's name given a title (an attribute write, which the
// write judges for code), beside one parse of the page. Prints the median
// milliseconds and the ratio of the time per level at 16,000 to that at
// 1,000 levels (goal: within 1.5x).
//
// growth: a list grown from a tenth of its rows to 1,000 and to 16,000 rows
// in three shapes (one plain run; rows separated by other elements; a run
// beside a no-data region of editor controls), the new rows after the old
// ones, before them, or between them; the sizes take turns in every round,
// as the nested ones do. Prints each size's median milliseconds of one write
// and microseconds per row with the rounds' spread, and the same ratio
// (goal: 1.5x) with the spread of the rounds' ratios.
//
// Every line carries the machine's 1-minute load.
//
// templates: 1,000, 4,000 and 16,000 items each given a kid where only the first
// item's list of kids holds the template: every empty list looks up for it
// (and its new row joins the template's list, as the rows of a list without
// rows do).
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

#include "bench/common/per_level.h"
#include "core/data/rules/document.h"
#include "core/data/rules/read_document.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/write_document.h"
#include "core/history/loss_guard/island.h"
#include "lib/base/large_buffers.h"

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

// The machine's 1-minute load, printed beside every figure.
double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Lists nested `levels` deep: every item has a name and holds the next list,
// read by `rules`.
std::string NestedPage(std::string_view rules, int levels) {
  std::string page(kHead);
  page += rules;
  page += "</script>\n</head><body>\n";
  for (int i = 0; i < levels; ++i) page += fmt::format("<ul><li><b>item {}</b>", i);
  for (int i = 0; i < levels; ++i) page += "</li></ul>";
  page += "\n</body></html>\n";
  return page;
}

// Item rules of the kinds pages use: a child, a descendant, a field no item
// has (child and descendant), a list nested in the rules, filters.
constexpr std::string_view kNestedRules[] = {
    R"r({"items": ["li", {"name": ":scope > b"}]})r",
    R"r({"items": ["li", {"name": "b"}]})r",
    R"r({"items": ["li", {"name": "li b"}]})r",
    R"r({"items": ["li", {"name": ":scope > b", "note": ":scope > i"}]})r",
    R"r({"items": ["li", {"name": ":scope > b", "note": "i"}]})r",
    R"r({"items": ["li", {"name": ":scope > b", "kids": [":scope > ul > li", ":scope > b"]}]})r",
    R"r({"items": ["li:contains(item)", {"name": ":scope > b:first"}]})r",
    R"r({"items": ["li", {"name": "b:first", "deepest": "b:last"}]})r",
};

// The nested sizes, interleaved round by round; every sample of a smaller
// size repeats its work until it covers as many levels as one of the largest
// (so each sample is tens of milliseconds, not one or two).
constexpr int kNestedLevels[] = {1000, 4000, 16000};
constexpr int kNestedLargest = 16000;
constexpr const char* kNestedMeasures[] = {"parse", "read", "guard", "write_back"};
constexpr int kNestedTurns = 3;

// Median, smallest and largest of v.
struct Spread {
  double median, low, high;
};
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// shape: only the rules holding this text; levels: only this size (for a
// profile of one size: no ratio is printed).
void BenchNested(int rounds, std::string_view shape, int only_levels, std::string_view only_measure) {
  constexpr size_t kSizes = std::size(kNestedLevels);
  constexpr size_t kMeasures = std::size(kNestedMeasures);
  for (std::string_view rules : kNestedRules) {
    if (rules.find(shape) == std::string_view::npos) continue;
    std::string pages[kSizes];
    dataapi::Value data[kSizes];
    for (size_t k = 0; k < kSizes; ++k) {
      pages[k] = NestedPage(rules, kNestedLevels[k]);
      auto got = dataapi::ReadDocument(pages[k]);
      if (!got || !got->Found) Die("read failed: " + (got ? std::string("no rules") : got.error().message()));
      if (got->Data.object().Get("items")->list().size() != static_cast<size_t>(kNestedLevels[k])) {
        Die("read the wrong number of items");
      }
      data[k] = got->Data;
    }
    // per_level[measure][size][round], and each round's ratio of the largest
    // size's time per level to the smallest's.
    std::vector<double> per_level[kMeasures][kSizes], ratio[kMeasures];
    std::vector<double> loads;
    // One run of a measure on the page of size k.
    const std::function<void(size_t)> measures[kMeasures] = {
        [&](size_t k) {
          if (!dataapi::ParseBytes(pages[k])) Die("the page did not parse");
        },
        [&](size_t k) {
          auto got = dataapi::ReadDocument(pages[k]);
          if (!got || !got->Found) Die("read failed");
        },
        [&](size_t k) {
          auto island = dataguard::ExtractIsland(pages[k]);
          if (!island || !*island) Die("the guard could not read the page");
        },
        [&](size_t k) {
          auto wrote = dataapi::WriteDocument(pages[k], data[k]);
          if (!wrote || wrote->Changed) Die("writing back what was read failed or changed the page");
        },
    };
    for (int r = 0; r < rounds; ++r) {
      for (size_t m = 0; m < kMeasures; ++m) {
        if (!only_measure.empty() && only_measure != kNestedMeasures[m]) continue;
        const std::vector<double> us = fernwick::bench::PerLevelInTurns(
            r, kNestedTurns, kNestedLevels, measures[m],
            [&](size_t k) { return only_levels != 0 && kNestedLevels[k] != only_levels; });
        for (size_t k = 0; k < kSizes; ++k) {
          if (only_levels == 0 || kNestedLevels[k] == only_levels) per_level[m][k].push_back(us[k]);
        }
      }
      if (only_levels == 0 && only_measure.empty()) {
        for (size_t m = 0; m < kMeasures; ++m) ratio[m].push_back(per_level[m][kSizes - 1][r] / per_level[m][0][r]);
      }
      loads.push_back(Load());
    }
    for (size_t k = 0; k < kSizes; ++k) {
      std::string line = fmt::format("nested rules={} levels={} bytes={} reps={}", rules, kNestedLevels[k],
                                     pages[k].size(), kNestedLargest / kNestedLevels[k]);
      const double parse = per_level[0][k].empty() ? 0 : SpreadOf(per_level[0][k]).median;
      bool any = false;
      for (size_t m = 0; m < kMeasures; ++m) {
        if (per_level[m][k].empty()) continue;
        any = true;
        const Spread s = SpreadOf(per_level[m][k]);
        line += fmt::format(" {}_us_per_level={:.3f} ({:.3f}-{:.3f}", kNestedMeasures[m], s.median, s.low, s.high);
        line += m == 0 || parse == 0 ? ")" : fmt::format(", {:.2f}x parse)", s.median / parse);
      }
      if (any) std::printf("%s\n", line.c_str());
    }
    if (only_levels != 0 || !only_measure.empty()) continue;
    // The ratio of the medians, and the spread of the rounds' own ratios.
    std::string line = fmt::format("nested rules={} per-level ratio 16000/1000 (median of {} rounds; rounds' ratios):",
                                   rules, rounds);
    for (size_t m = 0; m < kMeasures; ++m) {
      const Spread s = SpreadOf(ratio[m]);
      line += fmt::format(" {}={:.2f}x ({:.2f}-{:.2f})", kNestedMeasures[m],
                          SpreadOf(per_level[m][kSizes - 1]).median / SpreadOf(per_level[m][0]).median, s.low, s.high);
    }
    const Spread load = SpreadOf(loads);
    std::printf("%s (goal <= 1.5x) load=%.1f (%.1f-%.1f)\n", line.c_str(), load.median, load.low, load.high);
  }
}

// Data for the nested page read by `rules`: every item's fields as given.
dataapi::Value NestedData(int levels, const std::function<std::string(int)>& item) {
  std::string json = "{\"items\":[";
  for (int i = 0; i < levels; ++i) json += (i ? "," : "") + item(i);
  json += "]}";
  auto v = dataapi::ParseStrict(json);
  if (!v) Die("bad nested data");
  return *v;
}

struct DeepWrite {
  const char* name;
  std::string_view rules;
  std::function<std::string(int)> item;
};

void BenchDeepWrite(int n) {
  const int levels[] = {1000, 4000, 16000};
  const DeepWrite writes[] = {
      {"text", R"r({"items": ["li", {"name": ":scope > b"}]})r",
       [](int i) { return fmt::format("{{\"name\":\"renamed {}\"}}", i); }},
      {"attribute", R"r({"items": ["li", {"name": ":scope > b", "tip": ":scope > b@title"}]})r",
       [](int i) { return fmt::format("{{\"name\":\"item {}\",\"tip\":\"tip {}\"}}", i, i); }},
  };
  for (const DeepWrite& w : writes) {
    double per_level[3] = {};
    for (int k = 0; k < 3; ++k) {
      const std::string page = NestedPage(w.rules, levels[k]);
      const dataapi::Value data = NestedData(levels[k], w.item);
      double parse_ms = Median(n, [&] {
        auto doc = dataapi::ParseBytes(page);
        if (!doc) Die("the page did not parse");
      });
      double write_ms = Median(n, [&] {
        auto wrote = dataapi::WriteDocument(page, data);
        if (!wrote) Die(std::string(w.name) + " deep write failed: " + wrote.error().message());
        if (!wrote->Changed) Die(std::string(w.name) + " deep write changed nothing");
      });
      per_level[k] = write_ms * 1000 / levels[k];
      std::printf("deep_write kind=%s levels=%d bytes=%zu parse_ms=%.2f write_ms=%.2f (%.2fx parse) load=%.1f\n",
                  w.name, levels[k], page.size(), parse_ms, write_ms, write_ms / parse_ms, Load());
    }
    std::printf("deep_write kind=%s per-level ratio 16000/1000: %.2fx (goal <= 1.5x) load=%.1f\n", w.name,
                per_level[2] / per_level[0], Load());
  }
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

// Where the new items go: after the rows, before them, or one row in ten
// kept between them.
enum class Where { kEnd, kFront, kBetween };
constexpr const char* kWhereNames[] = {"end", "front", "between"};

dataapi::Value GrowthData(int rows, int items, Where where) {
  std::string json = "{\"r\":[";
  for (int i = 0; i < items; ++i) {
    bool old = false;
    int row = i;
    if (where == Where::kEnd) old = i < rows;
    if (where == Where::kFront) old = i >= items - rows, row = i - (items - rows);
    if (where == Where::kBetween) old = i % 10 == 0, row = i / 10;
    json += fmt::format("{}\"{} {}\"", i ? "," : "", old ? "row" : "new", old ? row : i);
  }
  json += "]}";
  auto v = dataapi::ParseStrict(json);
  if (!v) Die("bad data");
  return *v;
}

// The growth sizes (items), interleaved round by round as the nested sizes
// are: a sample of the smaller repeats its write until it covers as many
// items as one of the larger.
constexpr int kGrowthItems[] = {1000, 16000};
constexpr int kGrowthTurns = 3;

void BenchGrowth(int rounds) {
  const Shape shapes[] = {
      {"plain-run", "", ""},
      {"separated", "<p class=note>between</p>", ""},
      {"no-data-region", "", "<div no-data class=controls><button>Add</button></div>\n"},
  };
  constexpr size_t kSizes = std::size(kGrowthItems);
  for (const Shape& s : shapes) {
    for (Where where : {Where::kEnd, Where::kFront, Where::kBetween}) {
      const char* at = kWhereNames[static_cast<int>(where)];
      std::string pages[kSizes];
      dataapi::Value data[kSizes];
      for (size_t k = 0; k < kSizes; ++k) {
        const int items = kGrowthItems[k], rows = items / 10;
        pages[k] = GrowthPage(s, rows);
        data[k] = GrowthData(rows, items, where);
      }
      // per_row[size][round], each round's ratio of the larger size's time
      // per row to the smaller's, and the load at each round's end.
      std::vector<double> per_row[kSizes], ratio, loads;
      for (int r = 0; r < rounds; ++r) {
        const std::vector<double> us = fernwick::bench::PerLevelInTurns(r, kGrowthTurns, kGrowthItems, [&](size_t k) {
          auto got = dataapi::WriteDocument(pages[k], data[k]);
          if (!got) Die(std::string(s.name) + " write failed: " + got.error().message());
        });
        for (size_t k = 0; k < kSizes; ++k) per_row[k].push_back(us[k]);
        ratio.push_back(us[kSizes - 1] / us[0]);
        loads.push_back(Load());
      }
      const Spread load = SpreadOf(loads);
      double median[kSizes];
      for (size_t k = 0; k < kSizes; ++k) {
        const Spread row = SpreadOf(per_row[k]);
        median[k] = row.median;
        std::printf(
            "growth shape=%s new=%s rows=%d items=%d reps=%d write_ms=%.2f us_per_row=%.3f (%.3f-%.3f) load=%.1f\n",
            s.name, at, kGrowthItems[k] / 10, kGrowthItems[k], kGrowthItems[kSizes - 1] / kGrowthItems[k],
            row.median * kGrowthItems[k] / 1000, row.median, row.low, row.high, load.median);
      }
      // The ratio of the medians, and the spread of the rounds' own ratios.
      const Spread rounds_ratio = SpreadOf(ratio);
      std::printf(
          "growth shape=%s new=%s per-row ratio 16000/1000 (median of %d rounds; rounds' ratios): %.2fx (%.2f-%.2f) "
          "(goal <= 1.5x) load=%.1f (%.1f-%.1f)\n",
          s.name, at, rounds, median[kSizes - 1] / median[0], rounds_ratio.low,
          rounds_ratio.high, load.median, load.low, load.high);
    }
  }
}

// Items whose lists of kids are empty but for the first item's, which holds
// the template: every item's new kid looks up for it.
std::string TemplatePage(int items) {
  std::string page(kHead);
  page += "{\"items\": [\"li.item\", {\"name\": \":scope > b\", \"kids\": [\".kids > li\", \".\"]}]}"
          "</script>\n</head><body>\n<ul>";
  for (int i = 0; i < items; ++i) {
    page += fmt::format("<li class=item><b>{}</b><ul class=kids>{}</ul></li>\n", i,
                        i == 0 ? "<li cms-template hidden>t</li>" : "");
  }
  page += "</ul>\n</body></html>\n";
  return page;
}

void BenchTemplates(int n) {
  const int sizes[] = {1000, 4000, 16000};
  double per_item[3] = {};
  for (int k = 0; k < 3; ++k) {
    const std::string page = TemplatePage(sizes[k]);
    std::string json = "{\"items\":[";
    for (int i = 0; i < sizes[k]; ++i) json += fmt::format("{}{{\"name\":\"{}\",\"kids\":[\"k{}\"]}}", i ? "," : "", i, i);
    json += "]}";
    auto data = dataapi::ParseStrict(json);
    if (!data) Die("bad data");
    double ms = Median(n, [&] {
      auto got = dataapi::WriteDocument(page, *data);
      if (!got) Die("template write failed: " + got.error().message());
    });
    per_item[k] = ms * 1000 / sizes[k];
    std::printf("templates items=%d write_ms=%.2f us_per_item=%.3f load=%.1f\n", sizes[k], ms, per_item[k], Load());
  }
  std::printf("templates per-item ratio 4000/1000: %.2fx 16000/1000: %.2fx (goal <= 1.5x) load=%.1f\n",
              per_item[1] / per_item[0], per_item[2] / per_item[0], Load());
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
  std::printf("contains per-MiB ratio 4 MiB/256 KiB: %.2fx (goal <= 1.5x) load=%.1f\n", per_mib[2] / per_mib[0],
              Load());
}

}  // namespace

int main(int argc, char** argv) {
  // Freed memory is kept as the program keeps it (core/program/entry/entry.cc):
  // without it the largest trees are handed back and faulted in again on
  // every build, which the program never does.
  base::KeepLargeBuffers();
  int iterations = 5, levels = 0;
  std::string only, shape, measure;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--iterations") iterations = std::max(1, std::atoi(argv[i + 1]));
    if (std::string_view(argv[i]) == "--only") only = argv[i + 1];
    if (std::string_view(argv[i]) == "--shape") shape = argv[i + 1];
    if (std::string_view(argv[i]) == "--levels") levels = std::atoi(argv[i + 1]);
    if (std::string_view(argv[i]) == "--measure") measure = argv[i + 1];
  }
  if (only.empty() || only == "nested") BenchNested(iterations, shape, levels, measure);
  if (only.empty() || only == "deep_write") BenchDeepWrite(iterations);
  if (only.empty() || only == "growth") BenchGrowth(iterations);
  if (only.empty() || only == "templates") BenchTemplates(iterations);
  if (only.empty() || only == "contains") BenchContains(iterations);
  return 0;
}
