// The code identity (Of) and the reach scan (Scan) of generated pages of 1, 5
// and 20 MiB, each against a plain parse of the same bytes in the same run.
//
//   bench_codeset [--iterations N]
//
// Prints one line per size: the mean milliseconds of each and the ratios
// Of/parse and Scan/parse (goal: 1.5 or less).
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/common/app_page.h"
#include "core/codeset/codeset.h"
#include "core/netlimit/netlimit.h"
#include "lib/html/parse.h"

namespace {

template <typename F>
double MeanMs(int iterations, F&& f) {
  f();  // warm-up
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / iterations;
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::atoi(argv[i + 1]);
  }
  for (size_t mib : {1, 5, 20}) {
    std::string page = bench::AppPage(mib << 20);
    size_t sink = 0;
    double parse = MeanMs(iterations, [&] { sink += html::Parse(page).value()->root() != nullptr; });
    double of = MeanMs(iterations, [&] { sink += fernwick::codeset::Of(page).value().Parts; });
    double scan = MeanMs(iterations, [&] { sink += fernwick::netlimit::Scan(page).size(); });
    fmt::print("size={}MiB parse_ms={:.1f} of_ms={:.1f} scan_ms={:.1f} of/parse={:.2f} scan/parse={:.2f} ({})\n", mib,
               parse, of, scan, of / parse, scan / parse, sink);
  }
  return 0;
}
