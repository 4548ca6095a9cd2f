// Parse plus one selector query on a generated page of about 5 MiB.
//
//   bench_html --page FILE --selector SEL [--iterations N]
//
// Writes the page to FILE (for a peer to read the same bytes), then parses it
// and runs the query N times (after one warm-up run) and prints
// "ours_ms=<mean milliseconds per run> matches=<count>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "lib/html/parse.h"
#include "lib/html/selector.h"

namespace {

constexpr size_t kPageBytes = 5 << 20;

// A page of sections with lists, tables, paragraphs, a script and a style,
// made from a fixed pseudo-random sequence so every run reads the same bytes.
std::string MakePage() {
  uint64_t state = 42;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  std::string out =
      "<!DOCTYPE html><html lang=en><head><meta charset=utf-8><title>Bench page</title>"
      "<style>.grid td { padding: 2px } a > b { color: red }</style>"
      "<script>var x = 1 < 2 && '</div>'.length; document.title += '<p>';</script></head><body>\n";
  int n = 0;
  for (int s = 0; out.size() < kPageBytes; s++) {
    out += fmt::format("<div class=\"section box\" id=\"s{}\" data-kind=\"{}\">\n<h2>Section {} &amp; more</h2>\n", s,
                       next() % 2 ? "news" : "shop", s);
    out += "<ul class=list>\n";
    for (int i = 0; i < 10; i++, n++) {
      out += fmt::format(
          "  <li class=\"item{}\" data-id={}><a href=\"{}://example.test/p/{}?a=1&amp;b=2\" title='Item {}'>Item {}</a> "
          "<span class=price>{}.{:02}&nbsp;&euro;</span></li>\n",
          i % 3 == 0 ? " hot" : "", n, next() % 4 ? "https" : "http", n, n, n, next() % 500, next() % 100);
    }
    out += "</ul>\n<table class=grid><tr><th>A<th>B<th>C</tr>\n";
    for (int r = 0; r < 5; r++) {
      out += fmt::format("<tr><td>{}<td>{}<td><b>{}</b>\n", next() % 1000, next() % 1000, next() % 1000);
    }
    out += "</table>\n<p>Some <b>bold</b>, <i>italic</i> and &lt;escaped&gt; text &copy; with a <br> break";
    if (s % 7 == 0) out += "<!-- a comment --><img src=x.png alt=\"\">";
    out += "</p>\n</div>\n";
  }
  out += "</body></html>\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string page_path, selector;
  int iterations = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--page")) page_path = argv[i + 1];
    if (!strcmp(argv[i], "--selector")) selector = argv[i + 1];
    if (!strcmp(argv[i], "--iterations")) iterations = atoi(argv[i + 1]);
  }
  if (page_path.empty() || selector.empty() || iterations < 1) {
    fprintf(stderr, "usage: bench_html --page FILE --selector SEL [--iterations N]\n");
    return 2;
  }
  std::string page = MakePage();
  std::ofstream(page_path, std::ios::binary) << page;
  auto sel = html::Selector::Parse(selector);
  if (!sel) {
    fprintf(stderr, "%s\n", sel.error().message().c_str());
    return 1;
  }
  size_t matches = 0;
  auto run = [&] {
    auto doc = html::Parse(page);
    if (!doc) {
      fprintf(stderr, "%s\n", doc.error().message().c_str());
      exit(1);
    }
    matches = sel->QueryAll((*doc)->root()).size();
  };
  run();  // warm-up
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; i++) run();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / iterations;
  fprintf(stderr, "page: %zu bytes\n", page.size());
  printf("ours_ms=%.2f matches=%zu\n", ms, matches);
  return 0;
}
