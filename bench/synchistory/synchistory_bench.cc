// A synced folder's history holds its 5000 newest entries; every event the
// service reports is appended, and each append rewrites the whole file. The
// peer writes the same bytes the same way (a private temporary file renamed
// over the history) with nothing to decide: the cost of the file system
// alone. Rounds alternate the two so both meet the same load.
//
//   build/main/bench/synchistory/bench_synchistory [rounds]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/interleaved.h"
#include "core/sync/history/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace {

namespace fp = base::filepath;
using fernwick::synchistory::Entry;
using fernwick::synchistory::EntryLine;
using fernwick::synchistory::Store;

constexpr int kEvents = 100;
constexpr const char* kFolder = "0123456789abcdef";

Entry Event(int n) {
  return Entry{fmt::format("{}-{:08}", "ev", n), "2024-05-01T10:20:30Z", n % 2 ? "uploaded" : "downloaded",
               fmt::format("Projects/notes {}/page-{}.html", n % 40, n), n % 2 ? "upload" : "download"};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  auto tmp = base::MakeTempDir("fw-bench-synchistory-");
  if (!tmp) return 1;
  const std::string ours_dir = fp::Join(*tmp, "ours"), peer_dir = fp::Join(*tmp, "peer");
  if (!base::MkdirAll(ours_dir) || !base::MkdirAll(peer_dir)) return 1;
  int next = 0;
  // 5000 entries to start from, in both folders.
  std::string full;
  for (; next < 5000; next++) full += EntryLine(Event(next)) + "\n";
  if (!base::WriteFile(fp::Join(ours_dir, std::string(kFolder) + ".jsonl"), full)) return 1;
  Store store(ours_dir);
  if (!store.PageOf(kFolder, "", 1)) return 1;  // read once, as a running core has
  const std::string peer_file = fp::Join(peer_dir, std::string(kFolder) + ".jsonl");

  std::vector<double> ratios;
  std::printf("round  ours ms  peer ms  ratio  load\n");
  for (int r = 0; r < rounds; r++) {
    const int from = next;
    next += kEvents;
    auto [ours, peer] = fernwick::bench::Interleaved(
        [&] {
          for (int i = from; i < from + kEvents; i++) {
            if (!store.Append(kFolder, {Event(i)})) std::abort();
          }
        },
        [&] {
          for (int i = 0; i < kEvents; i++) {
            auto t = base::CreateTempFile(peer_dir, std::string(".") + kFolder + "-", full, 0600);
            if (!t || !base::Rename(*t, peer_file)) std::abort();
          }
        },
        1);
    const double ratio = ours.median / peer.median;
    ratios.push_back(ratio);
    std::printf("%5d  %7.2f  %7.2f  %5.2fx  %s\n", r + 1, ours.median, peer.median, ratio, fernwick::bench::LoadAverages().c_str());
  }
  const fernwick::bench::Stats s = fernwick::bench::Of(ratios);
  std::printf("ratio ours/write+rename: median %.2fx (min %.2f, max %.2f) over %d rounds of %d events (goal at most 1.5x: %s)\n",
              s.median, s.low, s.high, rounds, kEvents, s.median <= 1.5 ? "met" : "missed");
  (void)base::RemoveAll(*tmp);
  return 0;
}
