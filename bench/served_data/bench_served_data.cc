// The data interface of a served page, in two modes.
//
//   bench_served_data write [ROUNDS]
//     A program writes one field of a 5 MiB page (POST /_/api/page.html with
//     its If-Match) through the test host over one keep-alive connection,
//     interleaved with the floor: the same number of bytes written beside a
//     file, fsynced and renamed over it, with the folder fsynced. Prints p50,
//     p99 and p10/p90 of both sides and the ratio of the medians (goal: at
//     most 3).
//   bench_served_data serve FOLDER
//     Serves FOLDER through the test host; prints the port on its first
//     line and serves until standard input closes (the `run` script drives
//     it and nginx with wrk).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/loopback_bench.h"
#include "bench/common/served_folder_host.h"
#include "core/servedhost/test_host.h"
#include "core/specwire/etag.h"
#include "lib/base/file_util.h"

namespace {

using Steady = std::chrono::steady_clock;
using fernwick::bench::FloorWrite;
using fernwick::bench::LoopbackClient;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;

constexpr size_t kPageSize = 5 * 1024 * 1024;

// A page of about kPageSize bytes whose one data field is its heading (the
// rest is the same whatever the heading).
std::string FieldPage(std::string_view title) {
  static const std::string items = [] {
    std::string out;
    for (int n = 0; out.size() < kPageSize; ++n)
      out += "  <li data-id=\"" + std::to_string(n) + "\">item " + std::to_string(n) + " with some words of text</li>\n";
    return out;
  }();
  return "<!DOCTYPE html>\n<html><head><title>t</title>\n"
         "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">{\"title\":\"h1\"}"
         "</script>\n</head>\n<body>\n<h1>" +
         std::string(title) + "</h1>\n<ul>\n" + items + "</ul>\n</body></html>\n";
}

int Writes(int rounds) {
  auto dir = base::MakeTempDir("fw-bench-served-data-");
  if (!dir) return 1;
  const std::string site = *dir + "/site";
  if (!base::MkdirAll(site, 0755) || !base::WriteFile(site + "/page.html", FieldPage("start"), 0644)) return 1;
  std::printf("folder %s, load %s", dir->c_str(), base::ReadFile("/proc/loadavg").value_or("?\n").c_str());
  {
    fernwick::servedhost::testing::TestHost host(site);
    if (!host.error.empty()) {
      std::fprintf(stderr, "%s\n", host.error.c_str());
      return 1;
    }
    LoopbackClient client(host.port);
    std::string tag = fernwick::specwire::Etag(FieldPage("start"));
    std::vector<double> ours, floor;
    for (int i = 0; i < rounds; ++i) {
      const std::string title = "edit " + std::to_string(1000 + i);
      const std::string body = "{\"title\":\"" + title + "\"}";
      const std::string floor_bytes = FieldPage(title);
      for (int side = 0; side < 2; ++side) {
        const bool mine = (side == 0) == (i % 2 == 0);
        auto t0 = Steady::now();
        if (mine) {
          auto [status, answer] = client.Do("POST", host.public_host, "/_/api/page.html",
                                            "Content-Type: application/json\r\nIf-Match: " + tag + "\r\n", body);
          ours.push_back(Ms(Steady::now() - t0));
          if (status != 200 || answer != body) {
            std::fprintf(stderr, "bench served_data: write %d answered %d %s\n", i, status, answer.c_str());
            return 1;
          }
          tag = fernwick::specwire::Etag(floor_bytes);
        } else {
          FloorWrite(site + "/floor.html", floor_bytes);
          floor.push_back(Ms(Steady::now() - t0));
        }
      }
    }
    if (base::ReadFile(site + "/page.html").value_or("") != FieldPage("edit " + std::to_string(999 + rounds))) {
      std::fprintf(stderr, "bench served_data: the page holds other bytes than the last write's\n");
      return 1;
    }
    const double a = Percentile(ours, 0.5), b = Percentile(floor, 0.5);
    std::printf(
        "one-field write into 5 MiB  p50 %8.3f ms p99 %8.3f (p10 %.3f, p90 %.3f)  floor p50 %8.3f ms p99 %8.3f "
        "(p10 %.3f, p90 %.3f)  ratio %.2f (goal <= 3)\n",
        a, Percentile(ours, 0.99), Percentile(ours, 0.1), Percentile(ours, 0.9), b, Percentile(floor, 0.99),
        Percentile(floor, 0.1), Percentile(floor, 0.9), a / b);
  }
  (void)base::RemoveAll(*dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "write";
  if (mode == "serve" && argc == 3) return fernwick::bench::ServeFolderUntilInputCloses(argv[2]);
  if (mode == "write") return Writes(argc > 2 ? std::atoi(argv[2]) : 40);
  std::fprintf(stderr, "usage: bench_served_data write [ROUNDS] | serve FOLDER\n");
  return 2;
}
