// Judging an unchanged page against the floor of reading it and hashing it
// with SHA-256 (OpenSSL), for generated pages of 1 and 20 MiB, in the same
// run. The page was judged once before (its first sight recorded, its code
// identity cached), as every page is after its first request.
//
//   bench_tiers [--iterations N]
//
// Prints one line per size: the mean milliseconds of each and the ratio
// judge/floor (goal: 1.5 or less).
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/common/app_page.h"
#include "core/fernwick/tiers.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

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
  int iterations = 20;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::atoi(argv[i + 1]);
  }
  base::ScopedTempDir dir("fw-bench-tiers-");
  fernwick::fernwick::Tiers tiers(fernwick::fernwick::Tiers::Env{.config_dir = dir.Sub("config")});
  for (size_t mib : {1, 20}) {
    std::string path = dir.Sub(fmt::format("page{}.html", mib));
    if (auto st = base::WriteFile(path, bench::AppPage(mib << 20), 0644); !st) {
      fmt::print(stderr, "bench_tiers: {}\n", st.error().message());
      return 1;
    }
    size_t sink = 0;
    double floor = MeanMs(iterations, [&] { sink += base::Sha256(base::ReadFile(path).value()).size(); });
    double judge = MeanMs(iterations, [&] { sink += tiers.Read(path).verdict.code.size(); });
    // The floor again, so that a load change in the middle shows.
    double floor2 = MeanMs(iterations, [&] { sink += base::Sha256(base::ReadFile(path).value()).size(); });
    double f = (floor + floor2) / 2;
    fmt::print("size={}MiB read+sha256_ms={:.2f} judge_ms={:.2f} judge/floor={:.2f} (goal <= 1.5; {} {})\n", mib, f,
               judge, judge / f, tiers.Computed(), sink);
  }
  return 0;
}
