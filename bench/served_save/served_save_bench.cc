// The save lane of a served folder in one run, against the floor of writing
// the same bytes through a temporary, fsync, rename and a folder fsync,
// interleaved so both sides see the same machine load. The page holds data
// (a list of items), its history 200 versions, and every save runs the
// data-loss guard (in history mode) and leaves the data sidecar stale for
// the page's first read. Goal: the
// save within 3 times the floor. Prints p50, p99 and p10/p90 of each side in
// milliseconds and the ratio of the medians, then the median processor time
// of each side (all of the process's threads: less swayed by the machine's
// load than the wall-clock times).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common/load.h"
#include "bench/common/loopback_bench.h"
#include "core/served/commits/commit_host.h"
#include "core/served/storage/consent.h"
#include "core/served/storage/version_files.h"
#include "core/served/guard/guard.h"
#include "lib/base/file_util.h"
#include "lib/base/large_buffers.h"

namespace {

using Steady = std::chrono::steady_clock;
using fernwick::bench::FloorWrite;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
namespace commits = fernwick::commits;
namespace served = fernwick::served;
namespace servedguard = fernwick::servedguard;

// The processor time the process has used, in milliseconds.
double CpuMs() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

class HistoryMode : public servedguard::GuardLive {
 public:
  bool DataGuardV2() const override { return true; }
};

// A page of about size bytes holding a list of items; round i edits one.
std::string DataPage(size_t size, int i) {
  std::string out =
      "<!DOCTYPE html>\n<html><head><title>t</title>\n"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"title\": \"h1\", \"todos\": [\"#todos li\", {\"id\": \"@data-id\", \"text\": \".\"}]}</script>\n"
      "</head>\n<body>\n<h1>List</h1>\n<ul id=\"todos\">\n";
  for (int n = 0; out.size() < size; ++n)
    out += "  <li data-id=\"" + std::to_string(n) + "\">item " + std::to_string(n) +
           (n == 0 ? " edit " + std::to_string(i) : std::string()) + " with some words of text</li>\n";
  return out + "</ul>\n</body></html>\n";
}

void Saves(const std::string& dir, size_t size, int rounds, const char* what) {
  const std::string site = dir + "/site-" + std::to_string(size);
  if (!base::MkdirAll(site, 0755)) std::exit(1);
  served::ConsentPolicy policy;
  policy.trust.home = dir;
  commits::CommitHost host(site, "bench-" + std::to_string(size),
                           std::make_shared<served::ConsentRegistry>(site, policy),
                           std::make_shared<servedguard::GuardHooks>(std::make_shared<HistoryMode>()), nullptr);
  // 200 versions of the last few days (pruning keeps them all).
  const int64_t now = served::SystemClock().now_ms();
  const std::string history = site + "/.corvanta/versions/page";
  if (!base::MkdirAll(history, 0755)) std::exit(1);
  for (int v = 0; v < 200; ++v) {
    const std::string name = served::GenerateTimestamp(now - 3 * 86400000LL + int64_t{v} * 60000, 0) + ".html";
    if (!base::WriteFile(history + "/" + name, DataPage(8 * 1024, -v), 0644)) std::exit(1);
  }
  std::string prev = DataPage(size, -1);
  commits::CommitRequest seed;
  seed.Kind = "browser-save";
  seed.Name = "page.html";
  seed.Text = true;
  seed.Bytes = prev;
  if (!host.Commit(&seed)) std::exit(1);

  std::vector<double> ours, floor, ours_cpu, floor_cpu;
  for (int i = 0; i < rounds; ++i) {
    const std::string bytes = DataPage(size, i);
    for (int side = 0; side < 2; ++side) {
      const bool mine = (side == 0) == (i % 2 == 0);
      // Both sides start from the bytes in memory: the request is made
      // before the clock starts, and the result is let go after it stops.
      commits::CommitRequest req;
      if (mine) {
        req.Kind = "browser-save";
        req.Name = "page.html";
        req.Text = true;
        req.UserDriven = req.UserDrivenSet = true;
        req.Bytes = bytes;
        req.DataLossPrev = prev;
      }
      base::Result<commits::CommitResult> res = commits::CommitResult{};
      const double c0 = CpuMs();
      auto t0 = Steady::now();
      if (mine) {
        res = host.Commit(&req);
      } else {
        FloorWrite(site + "/floor.html", bytes);
      }
      (mine ? ours : floor).push_back(Ms(Steady::now() - t0));
      (mine ? ours_cpu : floor_cpu).push_back(CpuMs() - c0);
      if (!res || (mine && res->Outcome != "committed")) std::exit(1);
    }
    prev = bytes;
  }
  const double a = Percentile(ours, 0.5), b = Percentile(floor, 0.5);
  std::printf(
      "%-16s save p50 %8.3f ms p99 %8.3f (p10 %.3f, p90 %.3f)  floor p50 %8.3f ms p99 %8.3f (p10 %.3f, p90 %.3f)  "
      "ratio %.2f (goal <= 3)\n",
      what, a, Percentile(ours, 0.99), Percentile(ours, 0.1), Percentile(ours, 0.9), b, Percentile(floor, 0.99),
      Percentile(floor, 0.1), Percentile(floor, 0.9), a / b);
  std::printf("%-16s processor time p50: save %.2f ms, floor %.2f ms\n", what, Percentile(ours_cpu, 0.5),
              Percentile(floor_cpu, 0.5));
}

}  // namespace

// Arguments pick the cases ("100k", "5m"); none runs both.
int main(int argc, char** argv) {
  // The program keeps large freed buffers (core/program/entry/entry.cc); so does
  // the host measured here.
  base::KeepLargeBuffers();
  auto wanted = [&](std::string_view which) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (which == argv[i]) return true;
    return false;
  };
  auto dir = base::MakeTempDir("fw-bench-served-save-");
  if (!dir) return 1;
  std::printf("folder %s, load %s\n", dir->c_str(), fernwick::bench::LoadAverages().c_str());
  if (wanted("100k")) Saves(*dir, 100 * 1024, 100, "save 100 KiB");
  if (wanted("5m")) Saves(*dir, 5 * 1024 * 1024, 40, "save 5 MiB");
  (void)base::RemoveAll(*dir);
  return 0;
}
