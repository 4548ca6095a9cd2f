// A page's read through a granted folder, beside a page of 100 KB, 5 MiB
// and 20 MiB, against the same read on a site that serves no page, in the
// same run. Each read asks whether the site's read grants still hold, which
// judges every page of the site (the program's own judgement: the page is
// neither trusted nor allowed any more); the page was judged and allowed
// before the rounds, as every page is after its first request.
//
//   bench_tiers [--rounds N] [--reads N]
//
// Rounds interleave the four sites (a new order each round) so that a
// change of the machine's load hits all of them. Prints, per page size, the
// median and 99th percentile milliseconds of one read, and the ratio of its
// median to the no-page median taken round by round (median and range of
// the rounds; goal: 1.2 or less), with /proc/loadavg; then one judgement
// of each page alone, and how often a page's bytes were read in the rounds.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/load.h"
#include "bench/common/app_page.h"
#include "bench/common/loopback_bench.h"
#include "bench/common/loopback_site.h"
#include "core/program/sites/tiers.h"
#include "core/trust/tiers/verdict.h"
#include "lib/base/file_util.h"

namespace {

using fernwick::bench::LoopbackClient;
using fernwick::bench::LoopbackSite;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
namespace flows = fernwick::flows;

const std::string kData(2048, 'd');

// One site: its home with a granted folder beside the page's folder, and
// a page of page_bytes in it (none for 0).
struct Site {
  std::string label;
  size_t page_bytes = 0;
  std::unique_ptr<base::ScopedTempDir> tmp;
  std::unique_ptr<LoopbackSite> site;
  std::unique_ptr<LoopbackClient> client;
  std::vector<double> ms;      // every read
  std::vector<double> rounds;  // the median of each round
};

bool Prepare(Site& s, flows::Tiers& tiers) {
  s.tmp = std::make_unique<base::ScopedTempDir>("fw-bench-tiers-");
  const std::string home = s.tmp->Sub("home");
  if (!base::MkdirAll(home + "/notes", 0755) || !base::MkdirAll(home + "/shared", 0755) ||
      !base::WriteFile(home + "/shared/data.json", kData, 0644)) {
    return false;
  }
  s.site = std::make_unique<LoopbackSite>(*s.tmp, home);
  if (s.page_bytes > 0) {
    const std::string page = home + "/notes/page.html";
    if (!base::WriteFile(page, ::bench::AppPage(s.page_bytes), 0644)) return false;
    s.site->Open(page);
    auto judged = tiers.Read(page);
    if (!judged.readable || !tiers.AllowDocument(page, judged.verdict.code)) return false;
  }
  fernwick::server::Hooks hooks;
  hooks.GrantLapsed = [&tiers](const std::vector<std::string>& docs) {
    for (const std::string& d : docs) {
      fernwick::tier::Verdict v = tiers.Read(d).verdict;
      if (!v.Trusted() && !v.allowed) return true;
    }
    return false;
  };
  s.site->srv->SetHooks(std::move(hooks));
  if (!s.site->reg->GrantReadRoot(home + "/shared")) return false;
  s.site->Serve();
  s.client = std::make_unique<LoopbackClient>(s.site->port);
  return true;
}

// One read through the granted folder; false unless it answers the file.
bool ReadOnce(Site& s) {
  auto [status, body] = s.client->Do("GET", s.site->host, "/shared/data.json", "Sec-Fetch-Site: same-origin\r\n", "");
  return status == 200 && body == kData;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9, reads = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--reads") == 0) reads = std::atoi(argv[i + 1]);
  }
  base::ScopedTempDir config("fw-bench-tiers-config-");
  flows::Tiers tiers(flows::Tiers::Env{.config_dir = config.Sub("config")});
  std::vector<Site> sites(4);
  sites[0].label = "no page";
  const size_t sizes[] = {100 << 10, 5 << 20, 20 << 20};
  for (int i = 0; i < 3; ++i) {
    sites[i + 1].page_bytes = sizes[i];
    sites[i + 1].label = i == 0 ? "100KB page" : fmt::format("{}MiB page", sizes[i] >> 20);
  }
  for (Site& s : sites) {
    if (!Prepare(s, tiers) || !ReadOnce(s)) {
      fmt::print(stderr, "bench_tiers: the read through the granted folder beside {} failed\n", s.label);
      return 1;
    }
  }
  const size_t byte_reads = tiers.ReadsOfBytes();
  std::mt19937 rng(7);
  std::vector<size_t> order = {0, 1, 2, 3};
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t k : order) {
      Site& s = sites[k];
      std::vector<double> round;
      for (int i = 0; i < reads; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (!ReadOnce(s)) {
          fmt::print(stderr, "bench_tiers: a read beside {} failed\n", s.label);
          return 1;
        }
        round.push_back(Ms(std::chrono::steady_clock::now() - t0));
      }
      s.rounds.push_back(Percentile(round, 0.5));
      s.ms.insert(s.ms.end(), round.begin(), round.end());
    }
  }
  const Site& none = sites[0];
  fmt::print("load {}\n", fernwick::bench::LoadAverages());
  fmt::print("{:>11}: read p50={:.3f}ms p99={:.3f}ms\n", none.label, Percentile(none.ms, 0.5),
             Percentile(none.ms, 0.99));
  for (size_t k = 1; k < sites.size(); ++k) {
    const Site& s = sites[k];
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) ratios.push_back(s.rounds[r] / none.rounds[r]);
    std::sort(ratios.begin(), ratios.end());
    fmt::print("{:>11}: read p50={:.3f}ms p99={:.3f}ms ratio to no page={:.2f} [{:.2f}..{:.2f}] (goal <= 1.2; "
               "{} rounds of {} reads)\n",
               s.label, Percentile(s.ms, 0.5), Percentile(s.ms, 0.99), ratios[ratios.size() / 2], ratios.front(),
               ratios.back(), rounds, reads);
  }
  // The judgement alone, as each read asks it, per page.
  for (size_t k = 1; k < sites.size(); ++k) {
    const std::string page = sites[k].tmp->Sub("home") + "/notes/page.html";
    constexpr int kJudges = 2000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kJudges; ++i) (void)tiers.Read(page);
    fmt::print("{:>11}: one judgement {:.1f}us\n", sites[k].label,
               Ms(std::chrono::steady_clock::now() - t0) * 1000 / kJudges);
  }
  fmt::print("page bytes read during the rounds: {} times; load {}\n", tiers.ReadsOfBytes() - byte_reads, fernwick::bench::LoadAverages());
  return 0;
}
