// Judging an unchanged page against the floor of reading it and hashing it
// with SHA-256 (OpenSSL), for generated pages of 1 and 20 MiB, in the same
// run. The page was judged once before (its first sight recorded, its code
// identity cached), as every page is after its first request. The verdict
// binds both forms of the code identity (checked before the rounds).
//
//   bench_tiers [--iterations N]
//
// Prints one line per size: the median milliseconds of each (rounds
// alternate) with the spread of the middle half (25th to 75th percentile),
// and the ratio of the medians judge/floor (goal: 1.5 or less).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/app_page.h"
#include "core/trust/code_identity/codeset.h"
#include "core/program/sites/tiers.h"
#include "core/trust/tiers/verdict.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

namespace {

template <typename F>
double Ms(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Percentile(std::vector<double> v, size_t pct) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * pct / 100)];
}
double Median(const std::vector<double>& v) { return Percentile(v, 50); }

}  // namespace

int main(int argc, char** argv) {
  int iterations = 20;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::atoi(argv[i + 1]);
  }
  base::ScopedTempDir dir("fw-bench-tiers-");
  fernwick::flows::Tiers tiers(fernwick::flows::Tiers::Env{.config_dir = dir.Sub("config")});
  for (size_t mib : {1, 20}) {
    std::string path = dir.Sub(fmt::format("page{}.html", mib));
    if (auto st = base::WriteFile(path, bench::AppPage(mib << 20), 0644); !st) {
      fmt::print(stderr, "bench_tiers: {}\n", st.error().message());
      return 1;
    }
    size_t sink = 0;
    auto floor_once = [&] { sink += base::Sha256(base::ReadFile(path).value()).size(); };
    auto judge_once = [&] { sink += tiers.Read(path).verdict.code.size(); };
    floor_once();
    judge_once();  // the first sight and the cached code identity
    auto set = fernwick::codeset::Of(base::ReadFile(path).value());
    if (!set || set->HashV2.empty() || tiers.Read(path).verdict.code != fernwick::tier::BoundCode(*set)) {
      fmt::print(stderr, "bench_tiers: the verdict does not bind both forms of the code identity\n");
      return 1;
    }
    // Alternating rounds, so that a change of the machine's load hits both.
    std::vector<double> floors, judges;
    for (int i = 0; i < iterations; ++i) {
      floors.push_back(Ms(floor_once));
      judges.push_back(Ms(judge_once));
    }
    double f = Median(floors), j = Median(judges);
    fmt::print("size={}MiB read+sha256_ms={:.2f} [{:.2f}..{:.2f}] judge_ms={:.2f} [{:.2f}..{:.2f}] judge/floor={:.2f} "
               "(goal <= 1.5; medians of {}, both forms bound, {} second-form parts; code identities computed: {}; "
               "{})\n",
               mib, f, Percentile(floors, 25), Percentile(floors, 75), j, Percentile(judges, 25),
               Percentile(judges, 75), j / f, iterations, set->PartsV2, tiers.Computed(), sink);
  }
  return 0;
}
