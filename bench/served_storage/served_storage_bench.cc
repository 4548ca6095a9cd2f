// Served-folder storage in one run, interleaved so that both sides of each
// pair see the same machine load:
// - the atomic write of a 100 KiB and a 5 MiB page against the floor of
//   writing the same bytes through a temporary, fsync, rename and a folder
//   fsync (goal: at most 1.2 times the floor);
// - keeping a page version into a history of 10,000 versions against
//   keeping it into an empty one, both folders there already, each growing
//   by a version a round (goal: at most 1.5 times).
// Prints the median, p10 and p90 of each side in milliseconds and the ratio
// of the medians.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/load.h"
#include "bench/common/loopback_bench.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/version_files.h"
#include "lib/base/file_util.h"

namespace {

using Steady = std::chrono::steady_clock;
using fernwick::bench::FloorWrite;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
namespace served = fernwick::served;

std::string PageOf(size_t size, int i) {
  std::string out = "<!doctype html><p>" + std::to_string(i) + "</p>\n";
  while (out.size() < size) out += "<div>row " + std::to_string(out.size()) + "</div>\n";
  out.resize(size);
  return out;
}

void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& base, double goal) {
  const double a = Percentile(ours, 0.5), b = Percentile(base, 0.5);
  std::printf("%-28s ours p50 %8.3f ms (p10 %.3f, p90 %.3f)  base p50 %8.3f ms (p10 %.3f, p90 %.3f)  ratio %.2f (goal <= %.1f)\n",
              what, a, Percentile(ours, 0.1), Percentile(ours, 0.9), b, Percentile(base, 0.1), Percentile(base, 0.9),
              a / b, goal);
}

void AtomicWrites(const std::string& dir, size_t size, int rounds, const char* what) {
  std::vector<double> ours, floor;
  const std::string a = dir + "/page.html", b = dir + "/floor.html";
  for (int i = 0; i < rounds; ++i) {
    const std::string bytes = PageOf(size, i);
    // Each side goes first every other round.
    for (int side = 0; side < 2; ++side) {
      const bool mine = (side == 0) == (i % 2 == 0);
      auto t0 = Steady::now();
      if (mine) {
        if (!served::AtomicWriteFile(a, bytes, {.strict = true})) std::exit(1);
      } else {
        FloorWrite(b, bytes);
      }
      (mine ? ours : floor).push_back(Ms(Steady::now() - t0));
    }
  }
  Report(what, ours, floor, 1.2);
}

void Versions(const std::string& base, int rounds) {
  // 10,000 versions of the last few days (pruning keeps them all).
  const std::string full = base + "/.corvanta/versions/full", empty = base + "/.corvanta/versions/empty";
  if (!base::MkdirAll(full) || !base::MkdirAll(empty)) std::exit(1);
  const int64_t now = served::SystemClock().now_ms();
  for (int i = 0; i < 10000; ++i) {
    const std::string name = served::GenerateTimestamp(now - 3 * 86400000LL + int64_t{i} * 20000, 0) + ".html";
    if (!base::WriteFile(full + "/" + name, "<p>v" + std::to_string(i) + "</p>", 0644)) std::exit(1);
  }
  // Both sides keep into a history folder that is there already, one of
  // 10,000 versions and one of none at the start, each growing by a
  // version a round as a page's history does.
  std::vector<double> into_full, into_empty;
  for (int i = 0; i < rounds; ++i) {
    const std::string bytes = PageOf(100 * 1024, i);
    std::optional<served::PublishedVersion> kept_full, kept_empty;
    for (int side = 0; side < 2; ++side) {
      const bool full_side = (side == 0) == (i % 2 == 0);
      auto t0 = Steady::now();
      if (full_side) {
        kept_full = served::CreateBackup(base, "full", bytes);
      } else {
        kept_empty = served::CreateBackup(base, "empty", bytes);
      }
      (full_side ? into_full : into_empty).push_back(Ms(Steady::now() - t0));
    }
    if (!kept_full || !kept_empty) std::exit(1);
  }
  // (Nothing was pruned: the full side was measured at 10,000 and more.)
  auto listed = base::ListDir(full);
  if (!listed || listed->size() < 10000) {
    std::fprintf(stderr, "bench: the full history holds %zu versions, fewer than 10,000\n",
                 listed ? listed->size() : 0);
    std::exit(1);
  }
  Report("version into 10,000", into_full, into_empty, 1.5);
}

}  // namespace

int main() {
  auto dir = base::MakeTempDir("fw-bench-served-");
  if (!dir) return 1;
  std::printf("folder %s, load %s\n", dir->c_str(), fernwick::bench::LoadAverages().c_str());
  AtomicWrites(*dir, 100 * 1024, 300, "atomic write 100 KiB");
  AtomicWrites(*dir, 5 * 1024 * 1024, 40, "atomic write 5 MiB");
  Versions(*dir, 300);
  (void)base::RemoveAll(*dir);
  return 0;
}
