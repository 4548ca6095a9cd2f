// A page's meta request, which also decides what the page offers about
// apps (install, open, nothing) and so looks the document up among the
// installed apps, in a core with 200 installed apps (each with its
// document and desktop entry on disk) against a core with none. Both cores
// run side by side (fernwick --no-tray in fresh folders) and serve the same
// 20 KiB page that is no app's; its token comes from the page as served.
//
// Each round takes a first meta request of each on a new connection and
// then REPS warm requests on one keep-alive connection each, the two taking
// turns; rounds alternate which goes first. Prints p50 and p99 of each,
// the ratio of the medians per round with the load (goal: 200 apps within
// 1.3x of none), its median and spread.
//
//   bench_apps [ROUNDS [REPS]]   default 7 rounds of 400 requests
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

namespace fs = std::filesystem;
using namespace fernwick::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kApps = 200;
constexpr size_t kPage = 20 * 1024;
constexpr char kLoad[] = "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: none\r\n";
constexpr char kFetch[] = "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n";

// An app page with a page id of its own, as installed apps' documents have.
std::string AppPage(int i) {
  std::string page = CounterPage(kPage, i);
  return page.replace(page.find("<html>"), 6, fmt::format("<html documentid=\"app-{:04d}\">", i));
}

// The plain page and apps installed apps, each with its document and
// desktop entry on disk, in core's folders.
void PutApps(const BenchCore& core, int apps) {
  fs::create_directories(core.home + "/apps");
  std::ofstream(core.home + "/notes/plain.html") << AppPage(9999);
  std::string records;
  for (int i = 0; i < apps; ++i) {
    const std::string id = fmt::format("{:016x}", 0xa000000000000000ULL + i);
    const std::string doc = fmt::format("{}/apps/app{:03d}.html", core.home, i);
    std::ofstream(doc) << AppPage(i);
    const std::string entry = core.entries + "/fernwick-pageapp-" + id + ".desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=App " << i << "\nX-Fernwick-InstallID=" << id
                         << "\nX-Fernwick-BundleID=fernwick-pageapp-" << id << "\n";
    if (!records.empty()) records += ",";
    records += fmt::format(
        R"({{"id":"{}","name":"App {:03d}","documentPath":"{}","documentId":"app-{:04d}","launcherPath":"{}",)"
        R"("bundleId":"fernwick-pageapp-{}","installedAt":"2026-01-02T03:04:05Z","owner":"yours"}})",
        id, i, doc, i, entry, id);
  }
  std::ofstream(core.base + "/fernwick/apps/installed-v2.json")
      << R"({"version":2,"minReader":2,"apps":[)" << records << "]}";
}

struct Target {
  std::string host, page, meta;
};

// The page's host and path, and its meta path with the token the page was
// served with; empty meta when the page did not load.
Target Find(BenchCore& core) {
  const std::string url = core.Open(core.home + "/notes/plain.html");
  if (url.empty()) return {};
  const HostPath at = SplitAddress(url);
  Target t{at.host, at.path, ""};
  LoopbackClient c(core.port);
  c.Send("GET " + t.page + " HTTP/1.1\r\nHost: " + t.host + "\r\n" + kLoad + "\r\n");
  auto [status, body] = c.ReadAnyAnswer();
  auto tok = body.find("savetoken=\"");
  if (status != 200 || tok == std::string::npos) {
    fmt::print(stderr, "http://{}{}: {}\n{}\n", t.host, t.page, status, body.substr(0, 400));
    return t;
  }
  tok += 11;
  t.meta = "/_/meta/" + body.substr(tok, body.find('"', tok) - tok);
  return t;
}

// Milliseconds of one meta request; negative when it failed.
double Meta(LoopbackClient& c, const Target& t) {
  auto t0 = Clock::now();
  c.Send("GET " + t.meta + " HTTP/1.1\r\nHost: " + t.host + "\r\n" + kFetch + "Referer: http://" + t.host + t.page +
         "\r\n\r\n");
  auto [status, body] = c.ReadAnyAnswer();
  double ms = Ms(Clock::now() - t0);
  if (status != 200 || body.find("\"etag\"") == std::string::npos) {
    fmt::print(stderr, "http://{}{}: {}\n{}\n", t.host, t.meta, status, body.substr(0, 400));
    return -1;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int reps = argc > 2 ? std::max(10, std::atoi(argv[2])) : 400;
  BenchCore many("apps", FERNWICK_BIN), none("apps", FERNWICK_BIN);
  PutApps(many, kApps);
  PutApps(none, 0);
  if (!many.Start() || !none.Start()) {
    fmt::print(stderr, "a core did not start\n");
    return 1;
  }
  const Target tm = Find(many), tn = Find(none);
  if (tm.meta.empty() || tn.meta.empty()) {
    fmt::print(stderr, "the page's meta address is missing: the peer cannot run\n");
    return 1;
  }
  std::vector<double> ratios, many_all, none_all, many_cold, none_cold;
  for (int r = 0; r < rounds; ++r) {
    const bool many_first = r % 2 == 0;
    {
      LoopbackClient fm(many.port), fn(none.port);
      if (!TakeTurns(1, many_first, [&] { return Meta(fm, tm); }, [&] { return Meta(fn, tn); }, &many_cold,
                     &none_cold)) {
        fmt::print(stderr, "a first meta request failed\n");
        return 1;
      }
    }
    LoopbackClient cm(many.port), cn(none.port);
    std::vector<double> tmv, tnv;
    if (!TakeTurns(reps, many_first, [&] { return Meta(cm, tm); }, [&] { return Meta(cn, tn); }, &tmv, &tnv)) {
      fmt::print(stderr, "a meta request failed\n");
      return 1;
    }
    ratios.push_back(Percentile(tmv, 0.5) / Percentile(tnv, 0.5));
    many_all.insert(many_all.end(), tmv.begin(), tmv.end());
    none_all.insert(none_all.end(), tnv.begin(), tnv.end());
    fmt::print("round {}: {} apps p50 {:.3f} ms p99 {:.3f} ms, no apps p50 {:.3f} ms p99 {:.3f} ms, ratio {:.3f} (load {})\n",
               r + 1, kApps, Percentile(tmv, 0.5), Percentile(tmv, 0.99), Percentile(tnv, 0.5),
               Percentile(tnv, 0.99), ratios.back(), LoadAverages());
  }
  fmt::print("GET /_/meta/<token> of a 20 KiB page, {} rounds of {} (load {}):\n", rounds, reps, LoadAverages());
  fmt::print("  {} apps: p50 {:.3f} ms, p99 {:.3f} ms; first request p50 {:.3f} ms\n", kApps,
             Percentile(many_all, 0.5), Percentile(many_all, 0.99), Percentile(many_cold, 0.5));
  fmt::print("  no apps:  p50 {:.3f} ms, p99 {:.3f} ms; first request p50 {:.3f} ms\n", Percentile(none_all, 0.5),
             Percentile(none_all, 0.99), Percentile(none_cold, 0.5));
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  fmt::print("  ratio 200 apps/none: median {:.3f}, spread {:.3f}..{:.3f} (goal at most 1.3: {})\n", median,
             ratios.front(), ratios.back(), median <= 1.3 ? "met" : "missed");
  return 0;
}
