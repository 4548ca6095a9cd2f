// The agy view folder of a 20,000-file tree (200 folders of 100 small
// source files, with a .git folder and dot files left out) against
// `cp -a --reflink=auto` of the same tree, in the same run, rounds
// interleaved; each round copies into a fresh destination, removed
// afterwards outside the timing. Prints the medians, the spread, the ratio
// and the machine's load. A missing cp fails loudly.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/common/interleaved.h"
#include "core/agents/folder_view/agyview.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

int main() {
  using namespace fernwick;
  if (!base::LookPath("cp")) {
    std::fprintf(stderr, "bench_agyview: cp is not installed, so there is no peer to measure against\n");
    return 1;
  }
  base::ScopedTempDir tmp("fw-bench-agyview-");
  const std::string src = tmp.Sub("src");
  const std::string body(600, 'x');
  for (int d = 0; d < 200; ++d) {
    const std::string dir = src + "/pkg" + std::to_string(d);
    if (!base::MkdirAll(dir, 0755)) return 1;
    for (int f = 0; f < 100; ++f) {
      if (!base::WriteFile(dir + "/f" + std::to_string(f) + ".js", body + std::to_string(f) + "\n", 0644)) return 1;
    }
  }
  (void)base::MkdirAll(src + "/.git/objects", 0755);
  (void)base::WriteFile(src + "/.env", "TOKEN=1\n", 0644);
  int round = 0;
  bool failed = false;
  auto ours = [&] {
    auto st = agyview::Build(base::Background(), src, tmp.Sub("ours" + std::to_string(round)));
    failed = failed || !st;
  };
  auto cp = [&] {
    base::ProcessOptions o;
    o.argv = {"cp", "-a", "--reflink=auto", src, tmp.Sub("cp" + std::to_string(round))};
    auto r = base::Run(o, "", std::chrono::minutes(5));
    failed = failed || !r || !r->status.ok();
    ++round;
  };
  const int rounds = 7;
  const std::string before = bench::LoadAverages();
  std::vector<double> ta, tb;
  for (int i = 0; i < rounds; ++i) {
    auto [a, b] = bench::Interleaved(ours, cp, 1);
    ta.push_back(a.median);
    tb.push_back(b.median);
    (void)base::RemoveAll(tmp.Sub("ours" + std::to_string(round - 1)));
    (void)base::RemoveAll(tmp.Sub("cp" + std::to_string(round - 1)));
  }
  if (failed) {
    std::fprintf(stderr, "bench_agyview: a copy failed\n");
    return 1;
  }
  auto a = bench::Of(ta), b = bench::Of(tb);
  std::printf("agy view of 20000 files in 200 folders, %d interleaved rounds\n", rounds);
  std::printf("  load before: %s, after: %s\n", before.c_str(), bench::LoadAverages().c_str());
  std::printf("  ours:            median %.1f ms (%.1f-%.1f)\n", a.median, a.low, a.high);
  std::printf("  cp -a --reflink: median %.1f ms (%.1f-%.1f)\n", b.median, b.low, b.high);
  std::printf("  ratio ours/cp %.2fx (goal <= 1.2)\n", a.median / b.median);
  return 0;
}
