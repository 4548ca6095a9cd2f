// Parsing pages nested thousands deep whose markup leaves list items and
// paragraphs open (hand-written outlines) or needs the parser's common
// repairs (formatting elements closed too early and reopened, misnested
// formatting, stray end tags), against the full parser alone on the same
// bytes: at 1,000, 4,000 and 16,000 levels. In every round the sizes take
// turns (three times for our parse), and a smaller size repeats its parse to
// cover as many levels as one of the largest, so a change of the machine's load lands on every size and
// no sample is a millisecond or two. Prints each size's median microseconds
// per level and the rounds' spread, the time per level at the largest size
// over the smallest (1.0 means linear) with the spread of the rounds' own
// ratios, whether the simple builder took the page, and the 1-minute load. The full parser's cost grows with the depth of its
// open elements for every block start tag, stray end tag, reopened
// formatting element and table part.
//
//   bench_html_depth [--rounds N] [--full-levels N] [--shape TEXT]
//
// --full-levels: the largest size the full parser is timed at (default
// 16000; at 16,000 levels it takes seconds a parse). --shape: only the
// shapes whose name holds TEXT.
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
#include "lib/base/large_buffers.h"
#include "lib/html/parse.h"
#include "lib/html/simple_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHead = "<!DOCTYPE html><html><head><title>outline</title></head><body>\n";

struct Shape {
  const char* name;
  const char* unit;  // repeated once a level
};

constexpr Shape kShapes[] = {
    {"lists of two open items", "<ul><li>a<li>b"},
    {"open items holding a div", "<ul><li><div>a<li>b"},
    {"items holding a paragraph", "<ol><li><p>a<li>b"},
    {"items in sections", "<section><li>a<li>b"},
    {"divs closing a paragraph", "<div><p>a"},
    {"items holding open italics", "<ul><li><b>a</b><i>b<li>c"},
    {"stray paragraph end tags", "<div>a</p>"},
    {"misnested bold and italics", "<div><b><i>a</b>b</i>"},
    {"stray inline end tags", "<div><span>a</em>b"},
    {"bold closed by its block", "<div><b>a</div><div>"},
    {"tables", "<table><tr><td>a"},
    {"tables, bold in cells", "<table><tr><td><b>a</b>"},
    {"tables, italics left open in cells", "<table><td><i>a<td>b"},
    {"tables in closed cells", "<div><table><tbody><tr><td>a</td><td>"},
};

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Range(const std::vector<double>& v) {
  return fmt::format("{:.2f}-{:.2f}", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

std::string Row(const std::vector<double>& v) { return fmt::format("{:.3f} us/level ({})", Median(v), Range(v)); }

}  // namespace

int main(int argc, char** argv) {
  // Freed memory is kept as the program keeps it (core/program/entry/entry.cc):
  // without it the largest trees are handed back and faulted in again on
  // every build, which the program never does.
  base::KeepLargeBuffers();
  int rounds = 3, full_levels = 16000;
  std::string_view only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--full-levels") full_levels = std::atoi(argv[i + 1]);
    if (flag == "--shape") only = argv[i + 1];
  }
  constexpr int kLevels[] = {1000, 4000, 16000};
  constexpr size_t kSizes = std::size(kLevels);
  constexpr int kLargest = kLevels[kSizes - 1];
  constexpr int kTurns = 3;
  for (const Shape& shape : kShapes) {
    if (std::string_view(shape.name).find(only) == std::string_view::npos) continue;
    std::string pages[kSizes];
    bool simple[kSizes], full[kSizes];
    for (size_t k = 0; k < kSizes; ++k) {
      pages[k] = std::string(kHead);
      for (int i = 0; i < kLevels[k]; ++i) pages[k] += shape.unit;
      simple[k] = html::BuildSimpleTree(pages[k]) != nullptr;
      full[k] = kLevels[k] <= full_levels;
    }
    // Microseconds per level, [size][round], and each round's ratio of the
    // largest size's time per level to the smallest's.
    std::vector<double> ours[kSizes], theirs[kSizes], ours_ratio, full_ratio, loads;
    for (int r = 0; r < rounds; ++r) {
      // Our parse: kTurns turns of the sizes. The full parser (seconds a
      // parse at the largest size): one turn.
      const std::vector<double> us = fernwick::bench::PerLevelInTurns(r, kTurns, kLevels, [&](size_t k) {
        if (!html::Parse(pages[k])) std::exit(1);
      });
      const std::vector<double> full_us = fernwick::bench::PerLevelInTurns(
          r, 1, kLevels,
          [&](size_t k) {
            if (!html::ParseWithFullParser(pages[k])) std::exit(1);
          },
          [&](size_t k) { return !full[k]; });
      for (size_t k = 0; k < kSizes; ++k) {
        ours[k].push_back(us[k]);
        if (full[k]) theirs[k].push_back(full_us[k]);
      }
      ours_ratio.push_back(ours[kSizes - 1][r] / ours[0][r]);
      if (full[0] && full[kSizes - 1]) full_ratio.push_back(theirs[kSizes - 1][r] / theirs[0][r]);
      loads.push_back(Load());
    }
    for (size_t k = 0; k < kSizes; ++k) {
      std::printf("%-34s %6d levels, %7zu bytes, reps %2d, simple=%d: parse %s, full parser %s\n", shape.name,
                  kLevels[k], pages[k].size(), kLargest / kLevels[k], simple[k], Row(ours[k]).c_str(),
                  full[k] ? Row(theirs[k]).c_str() : "not timed");
    }
    const std::string full_text =
        full_ratio.empty() ? std::string("-")
                           : fmt::format("{:.2f}x ({})", Median(theirs[kSizes - 1]) / Median(theirs[0]),
                                         Range(full_ratio));
    std::printf("%-34s per level, 16,000 over 1,000 (median of %d rounds; rounds' ratios): parse %.2fx (%s), "
                "full parser %s, load %.1f (%s)\n",
                shape.name, rounds, Median(ours[kSizes - 1]) / Median(ours[0]), Range(ours_ratio).c_str(),
                full_text.c_str(), Median(loads), Range(loads).c_str());
  }
  return 0;
}
