// Work that must stay linear in the page, on pages shaped to make it grow
// faster when it is not.
//
//   bench_html_scale --table FILE --deep FILE --selectors FILE [--iterations N]
//
// Selectors: writes a table of 60,000 rows (about 3.4 MiB) and a page of
// chains of 200 nested elements to the two files (for cheerio to read the
// same bytes), parses each once and runs every selector of the selectors file
// (one a line) on both, printing "<page>\t<selector>\t<mean ms>\t<matches>" a
// line. A run that takes over two seconds is not repeated.
//
// Markup scanners: the complete-document check, banner injection and banner
// stripping on pages of 1, 4 and 16 MiB made of comments only (or of banner
// marker pairs only, for stripping), printing the best time per MiB at each
// size and the 16 MiB figure over the 1 MiB one (1.0 means linear). Banner
// injection is measured on a page with room for the banner, as pages are
// served, and on one without (the page is then copied once).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "lib/html/parse.h"
#include "lib/html/selector.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string TablePage() {
  std::string out = "<!DOCTYPE html><html><head><title>rows</title></head><body><table><tbody>\n";
  for (int i = 1; i <= 60000; i++) {
    out += fmt::format("<tr{}><td>{}</td><td>row {}</td><td>{}.{:02}</td></tr>\n", i % 1000 == 0 ? " class=x" : "", i,
                       i, i % 997, i % 100);
  }
  out += "</tbody></table></body></html>\n";
  return out;
}

// 250 sections, each a chain of 200 nested divs (every 50th with class x).
std::string DeepPage() {
  std::string out = "<!DOCTYPE html><html><head><title>deep</title></head><body>\n";
  for (int s = 0; s < 250; s++) {
    out += "<section>";
    for (int d = 1; d <= 200; d++) out += d % 50 == 0 ? "<div class=x>" : "<div>";
    out += "t";
    for (int d = 0; d < 200; d++) out += "</div>";
    out += "</section>\n";
  }
  out += "</body></html>\n";
  return out;
}

// Mean milliseconds of fn over up to `iterations` runs after a first one;
// a first run over two seconds is the answer alone.
double TimeMs(int iterations, const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  double first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (first > 2000 || iterations <= 1) return first;
  start = Clock::now();
  for (int i = 0; i < iterations; i++) fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / iterations;
}

std::string Repeat(std::string_view head, std::string_view unit, size_t bytes) {
  std::string out(head);
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

void Scanners(int iterations) {
  constexpr size_t kMiB = 1 << 20;
  struct Op {
    const char* name;
    std::function<std::string(size_t)> page;
    std::function<size_t(std::string)> run;
    bool room = false;  // the copy has room for what is inserted, as a served page has
  };
  const std::string wrapped = fernwick::htmlutil::WrapBanner("<div>banner</div>");
  const Op ops[] = {
      {"complete-document check (comments)",
       [](size_t n) { return Repeat("<html><body>", "<!-- c -->", n); },
       [](std::string p) { return static_cast<size_t>(fernwick::htmlutil::IsCompleteHTMLDocument(p)); }},
      {"banner injection (comments)",
       [](size_t n) { return Repeat("<html><body>", "<!-- c -->", n); },
       [&](std::string p) { return fernwick::htmlutil::InjectBanner(std::move(p), wrapped).size(); }, true},
      {"banner injection (comments, no room: one copy)",
       [](size_t n) { return Repeat("<html><body>", "<!-- c -->", n); },
       [&](std::string p) { return fernwick::htmlutil::InjectBanner(std::move(p), wrapped).size(); }},
      {"banner stripping (marker pairs)",
       [](size_t n) { return Repeat("<html>", "<!--fernwick-banner-->b<!--/fernwick-banner-->", n); },
       [](std::string p) { return fernwick::htmlutil::StripBanner(std::move(p)).size(); }},
  };
  for (const Op& op : ops) {
    double per_mib[3] = {};
    int k = 0;
    for (size_t mib : {1, 4, 16}) {
      // The operations take the page by value, as their callers hand it
      // over: each run gets its own copy, made outside the timing. The best
      // of the runs counts (the machine may be shared).
      std::string page = op.page(mib * kMiB);
      size_t sink = 0;
      double best = 0;
      for (int r = 0; r < std::max(iterations, 3); r++) {
        std::string copy;
        copy.reserve(page.size() + (op.room ? 16 << 10 : 0));
        copy = page;
        auto start = Clock::now();
        sink += op.run(std::move(copy));
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (r == 0 || ms < best) best = ms;
      }
      per_mib[k++] = best / (static_cast<double>(page.size()) / kMiB);
      if (sink == 42) fprintf(stderr, " ");
    }
    printf("%s: %.3f / %.3f / %.3f ms per MiB at 1 / 4 / 16 MiB; 16 MiB over 1 MiB: %.2fx\n", op.name, per_mib[0],
           per_mib[1], per_mib[2], per_mib[2] / per_mib[0]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string table_path, deep_path, selectors_path;
  int iterations = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--table")) table_path = argv[i + 1];
    if (!strcmp(argv[i], "--deep")) deep_path = argv[i + 1];
    if (!strcmp(argv[i], "--selectors")) selectors_path = argv[i + 1];
    if (!strcmp(argv[i], "--iterations")) iterations = atoi(argv[i + 1]);
  }
  // "--scanners" alone runs only the markup scanners (they need no files).
  if (argc > 1 && !strcmp(argv[1], "--scanners")) {
    Scanners(iterations);
    return 0;
  }
  if (table_path.empty() || deep_path.empty() || selectors_path.empty()) {
    fprintf(stderr, "usage: bench_html_scale --table FILE --deep FILE --selectors FILE [--iterations N] | --scanners\n");
    return 2;
  }
  std::vector<std::string> selectors;
  {
    std::ifstream in(selectors_path);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) selectors.push_back(line);
    }
  }
  struct Page {
    const char* name;
    std::string path, bytes;
  } pages[] = {{"table", table_path, TablePage()}, {"deep", deep_path, DeepPage()}};
  for (Page& p : pages) {
    std::ofstream(p.path, std::ios::binary) << p.bytes;
    auto doc = html::Parse(p.bytes);
    if (!doc) {
      fprintf(stderr, "%s\n", doc.error().message().c_str());
      return 1;
    }
    for (const std::string& text : selectors) {
      auto sel = html::Selector::Parse(text);
      if (!sel) {
        fprintf(stderr, "%s\n", sel.error().message().c_str());
        return 1;
      }
      size_t matches = 0;
      double ms = TimeMs(iterations, [&] { matches = sel->QueryAll((*doc)->root()).size(); });
      printf("%s\t%s\t%.3f\t%zu\n", p.name, text.c_str(), ms, matches);
      fflush(stdout);
    }
  }
  Scanners(iterations);
  return 0;
}
