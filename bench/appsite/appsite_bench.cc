// Page loads of an installed app's document at the app's own address
// against page loads of a plain file of the same 100 KiB on its own site,
// both served by one running core (fernwick --no-tray in fresh folders).
// The plain file's address is the one the core opens for it when the file
// is handed over (an xdg-open stand-in records it).
//
// Each round takes the first load of each (cold: the app's site is built on
// that request) and then REPS warm loads on one keep-alive connection each,
// the two taking turns; rounds alternate which goes first. Prints p50 and
// p99 of each, the ratio of the medians per round (goal: app within 1.1x of
// the plain site), its median and spread, and the machine's load.
//
//   bench_appsite [ROUNDS [REPS]]   default 7 rounds of 400 loads
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/bench_core.h"
#include "bench/common/interleaved.h"
#include "bench/common/loopback_bench.h"

using namespace fernwick::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kID[] = "0123456789abcdef";
constexpr size_t kPage = 100 * 1024;
constexpr char kLoad[] = "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: none\r\n";

// The app's document and a plain file of the same bytes in core's
// folders, the app installed with a desktop entry.
void PutApp(const BenchCore& core) {
  const std::string page = CounterPage(kPage, 0);
  std::ofstream(core.home + "/notes/todo.html") << page;
  std::ofstream(core.home + "/notes/plain.html") << page;
  const std::string launcher = core.entries + "/fernwick-pageapp-" + std::string(kID) + ".desktop";
  std::ofstream(launcher) << "[Desktop Entry]\nType=Application\nName=Todo\nX-Fernwick-InstallID=" << kID << "\n";
  std::ofstream(core.base + "/fernwick/apps/installed-v2.json") << fmt::format(
      R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Todo","documentPath":"{}/notes/todo.html",)"
      R"("launcherPath":"{}","installedAt":"2026-01-02T03:04:05Z","owner":"yours"}}]}})",
      kID, core.home, launcher);
}

// The app's own address, as the running core recorded it.
std::string AppAddress(const BenchCore& core) {
  std::string store = Slurp(core.base + "/fernwick/apps/installed-v2.json");
  auto at = store.find("\"address\": \"");
  if (at == std::string::npos) return "";
  at += 12;
  return store.substr(at, store.find('"', at) - at);
}


}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int reps = argc > 2 ? std::max(10, std::atoi(argv[2])) : 400;
  std::vector<double> ratios, app_all, plain_all, app_cold, plain_cold;
  for (int r = 0; r < rounds; ++r) {
    BenchCore core("appsite", FERNWICK_BIN);
    PutApp(core);
    if (!core.Start()) {
      fmt::print(stderr, "the core did not start\n");
      return 1;
    }
    const std::string plain_url = core.Open(core.home + "/notes/plain.html");
    if (plain_url.empty()) {
      fmt::print(stderr, "the plain file's site is missing: the peer cannot run\n");
      return 1;
    }
    const HostPath plain = SplitAddress(plain_url);
    const HostPath app{fmt::format("{}.localhost:{}", AppAddress(core), core.port), "/notes/todo.html"};
    LoopbackClient ca(core.port), cp(core.port);
    const bool app_first = r % 2 == 0;
    auto load_app = [&] { return ca.TimedGet(app.host, app.path, kLoad, 200, kPage); };
    auto load_plain = [&] { return cp.TimedGet(plain.host, plain.path, kLoad, 200, kPage); };
    if (!TakeTurns(1, app_first, load_app, load_plain, &app_cold, &plain_cold)) {
      fmt::print(stderr, "a first load failed\n");
      return 1;
    }
    std::vector<double> ta, tp;
    if (!TakeTurns(reps, app_first, load_app, load_plain, &ta, &tp)) {
      fmt::print(stderr, "a load failed\n");
      return 1;
    }
    ratios.push_back(Percentile(ta, 0.5) / Percentile(tp, 0.5));
    app_all.insert(app_all.end(), ta.begin(), ta.end());
    plain_all.insert(plain_all.end(), tp.begin(), tp.end());
    fmt::print("round {}: app p50 {:.3f} ms p99 {:.3f} ms, plain p50 {:.3f} ms p99 {:.3f} ms, ratio {:.3f} (load {})\n",
               r + 1, Percentile(ta, 0.5), Percentile(ta, 0.99), Percentile(tp, 0.5), Percentile(tp, 0.99),
               ratios.back(), LoadAverages());
  }
  fmt::print("100 KiB page loads, {} rounds of {} (load {}):\n", rounds, reps, LoadAverages());
  fmt::print("  app address: p50 {:.3f} ms, p99 {:.3f} ms; first load p50 {:.3f} ms\n", Percentile(app_all, 0.5),
             Percentile(app_all, 0.99), Percentile(app_cold, 0.5));
  fmt::print("  plain site:  p50 {:.3f} ms, p99 {:.3f} ms; first load p50 {:.3f} ms\n", Percentile(plain_all, 0.5),
             Percentile(plain_all, 0.99), Percentile(plain_cold, 0.5));
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  fmt::print("  ratio app/plain: median {:.3f}, spread {:.3f}..{:.3f} (goal at most 1.1: {})\n", median,
             ratios.front(), ratios.back(), median <= 1.1 ? "met" : "missed");
  return 0;
}
