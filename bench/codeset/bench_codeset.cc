// The code identity (Of) and the reach scan (Scan) of generated pages of 1, 5
// and 20 MiB, each against a plain parse of the same bytes in the same run.
//
//   bench_codeset [--iterations N] [--only parse|of|scan] [--size MiB]
//
// --only runs one of the three (for a profiler); its ratios then mean nothing.
// --size runs one of the page sizes.
//
// Prints one line per size: the median processor milliseconds of each (the
// three interleaved, round by round, so that a load on the machine falls on
// all of them alike) and the ratios Of/parse and Scan/parse (goal: 1.5 or
// less).
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/app_page.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/network_reach/netlimit.h"
#include "lib/html/parse.h"

namespace {

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename F>
double Ms(F&& f) {
  double start = CpuMs();
  f();
  return CpuMs() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 5;
  std::string only;
  size_t size = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--size") == 0) size = std::strtoul(argv[i + 1], nullptr, 10);
  }
  auto runs = [&](const char* what) { return only.empty() || only == what; };
  for (size_t mib : {1, 5, 20}) {
    if (size != 0 && mib != size) continue;
    std::string page = bench::AppPage(mib << 20);
    size_t sink = 0;
    std::vector<double> parses, ofs, scans;
    for (int round = 0; round <= iterations; ++round) {  // round 0 warms up
      double p = Ms([&] {
        if (runs("parse")) sink += html::Parse(page).value()->root() != nullptr;
      });
      double o = Ms([&] {
        if (runs("of")) sink += fernwick::codeset::Of(page).value().Parts;
      });
      double s = Ms([&] {
        if (runs("scan")) sink += fernwick::netlimit::Scan(page).size();
      });
      if (round == 0) continue;
      parses.push_back(p);
      ofs.push_back(o);
      scans.push_back(s);
    }
    double parse = Median(parses), of = Median(ofs), scan = Median(scans);
    fmt::print("size={}MiB parse_ms={:.1f} of_ms={:.1f} scan_ms={:.1f} of/parse={:.2f} scan/parse={:.2f} ({})\n", mib,
               parse, of, scan, of / parse, scan / parse, sink);
  }
  return 0;
}
