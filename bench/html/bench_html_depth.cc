// Parsing pages nested thousands deep whose markup leaves list items and
// paragraphs open (hand-written outlines) or needs the parser's common
// repairs (formatting elements closed too early and reopened, misnested
// formatting, stray end tags), against the full parser alone on the same
// bytes: at 1,000, 4,000 and 16,000 levels, in alternating rounds, printing
// each row's median and spread, the time per level at the largest size over
// the smallest (1.0 means linear), whether the simple builder took the page,
// and the 1-minute load. The full parser's cost grows with the depth of its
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

double TimeMs(const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Row(const std::vector<double>& v) {
  return fmt::format("{:.2f} ms ({:.2f}-{:.2f})", Median(v), *std::min_element(v.begin(), v.end()),
                     *std::max_element(v.begin(), v.end()));
}

}  // namespace

int main(int argc, char** argv) {
  // Freed memory is kept as the program keeps it (core/fernwick/entry.cc):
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
  for (const Shape& shape : kShapes) {
    if (std::string_view(shape.name).find(only) == std::string_view::npos) continue;
    double ours_per_level[2] = {0, 0}, full_per_level[2] = {0, 0};
    for (size_t k = 0; k < std::size(kLevels); ++k) {
      const int levels = kLevels[k];
      std::string page(kHead);
      for (int i = 0; i < levels; ++i) page += shape.unit;
      const bool simple = html::BuildSimpleTree(page) != nullptr;
      const bool full = levels <= full_levels;
      std::vector<double> ours, theirs;
      for (int r = 0; r < rounds; ++r) {
        ours.push_back(TimeMs([&] {
          if (!html::Parse(page)) std::exit(1);
        }));
        if (full) {
          theirs.push_back(TimeMs([&] {
            if (!html::ParseWithFullParser(page)) std::exit(1);
          }));
        }
      }
      if (k == 0) ours_per_level[0] = Median(ours) / levels;
      if (k + 1 == std::size(kLevels)) ours_per_level[1] = Median(ours) / levels;
      if (full && k == 0) full_per_level[0] = Median(theirs) / levels;
      if (full && k + 1 == std::size(kLevels)) full_per_level[1] = Median(theirs) / levels;
      std::printf("%-34s %6d levels, %7zu bytes, simple=%d: parse %s, full parser %s, load %.1f\n", shape.name, levels,
                  page.size(), simple, Row(ours).c_str(), full ? Row(theirs).c_str() : "not timed", Load());
    }
    std::printf("%-34s per level, 16,000 over 1,000: parse %.2fx, full parser %s\n", shape.name,
                ours_per_level[1] / ours_per_level[0],
                full_per_level[1] > 0 ? fmt::format("{:.2f}x", full_per_level[1] / full_per_level[0]).c_str() : "-");
  }
  return 0;
}
