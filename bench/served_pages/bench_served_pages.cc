// The server side and the save driver of the served-pages benchmark.
//
//   bench_served_pages serve FOLDER
//     The test host (one folder mounted as "notes.fernwick.localhost:PORT"
//     on 127.0.0.1) over FOLDER: prints the port, serves until standard
//     input closes. The `run` script loads its pages with wrk beside nginx.
//   bench_served_pages save KIB DOCS SAVES
//     DOCS pages of KIB KiB in a new folder under the test host, each saved
//     SAVES times in a row by its own thread (all at once), as a page does
//     it: its token in the path, the tag of its last save in If-Match, the
//     text another one each time. Then the floor: the same bytes
//     written by the same threads to a temporary file, synced and renamed
//     over the document, the folder synced, taking turns with the route save
//     by save. Prints p50 and p99 of both; with FW_SAVE_SAMPLES set, every
//     save's time first, page by page. Any save that fails fails the run.
//   bench_served_pages relay BIG_KIB SMALL_KIB N
//     N relays of 1 KiB of a tab's unsaved state into a page of BIG_KIB KiB
//     and as many into one of SMALL_KIB KiB, in turns; p50 and p99 of both.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/synced_page.h"
#include "bench/common/served_folder_host.h"
#include "core/served/host/test_host.h"
#include "lib/base/file_util.h"
#include "lib/base/large_buffers.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"

namespace {

using Clock = std::chrono::steady_clock;
using fernwick::servedhost::testing::TestHost;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A page load as a tab makes it: the page's token and tag, or empty.
std::pair<std::string, std::string> TokenAndTag(http::PlainClient& client, const TestHost& host,
                                                const std::string& target) {
  http::PlainRequest req;
  req.port = host.port;
  req.target = target;
  req.header.Set("Host", host.public_host);
  req.header.Set("Sec-Fetch-Dest", "document");
  auto page = client.Fetch(req, 64 << 20);
  if (!page || page->status != 200) return {};
  const size_t at = page->body.find("savetoken=\"");
  const size_t tag_at = page->body.find("documentetag=\"");
  if (at == std::string::npos || tag_at == std::string::npos) return {};
  return {page->body.substr(at + 11, 64), page->body.substr(tag_at + 14, 16)};
}

// Each document's thread saves it through the route and writes the same
// bytes at the floor in turns (which goes first alternates), so both sides
// meet the same load; a save that fails counts, and fails the run.
int Save(size_t kib, int docs, int saves) {
  base::ScopedTempDir tmp;
  const std::string folder = tmp.Sub("notes"), floor_dir = tmp.Sub("floor");
  ::mkdir(folder.c_str(), 0755);
  ::mkdir(floor_dir.c_str(), 0755);
  const std::string a = fernwick::bench::LoremPage(kib, 1);
  // A page a person opens has been on disk a while: its bytes are synced
  // before the host serves it, as an editor's save or the system's write-back
  // left them.
  for (int d = 0; d < docs; d++) {
    if (!fernwick::bench::WriteSynced(folder, fmt::format("doc{}.html", d), a)) return 1;
    if (!fernwick::bench::WriteSynced(floor_dir, fmt::format("doc{}.html", d), a)) return 1;
  }
  TestHost host(folder);
  if (!host.error.empty()) {
    std::fprintf(stderr, "%s\n", host.error.c_str());
    return 1;
  }
  http::PlainClient client;
  std::vector<std::string> tokens(docs), tags(docs);
  for (int d = 0; d < docs; d++) {
    std::tie(tokens[d], tags[d]) = TokenAndTag(client, host, fmt::format("/doc{}.html", d));
    if (tokens[d].empty()) return std::fprintf(stderr, "bench: page load failed\n"), 1;
  }
  const std::string load_before = fernwick::bench::LoadAverages();
  std::vector<std::vector<double>> ours(docs), base_ms(docs);
  std::vector<int> failed(docs, 0);
  {
    std::vector<std::thread> threads;
    for (int d = 0; d < docs; d++) {
      threads.emplace_back([&, d] {
        for (int i = 0; i < saves; i++) {
          // (Each save another text, as typing makes it: no page seen before.
          // The request only views its body, which lives here.)
          const std::string bytes = fernwick::bench::LoremPage(kib, 2 + i);
          auto route = [&] {
            http::PlainRequest req;
            req.method = "POST";
            req.port = host.port;
            req.target = "/_/save/" + tokens[d];
            req.header.Set("Host", host.public_host);
            req.header.Set("Sec-Fetch-Site", "same-origin");
            req.header.Set("Content-Type", "text/html; charset=utf-8");
            req.header.Set("If-Match", tags[d]);
            req.body = bytes;
            const Clock::time_point t0 = Clock::now();
            auto answer = client.Fetch(req, 1 << 20);
            const Clock::time_point t1 = Clock::now();
            if (!answer || answer->status != 200) {
              if (failed[d]++ == 0)
                std::fprintf(stderr, "bench: save of doc%d answered %d %s\n", d, answer ? answer->status : 0,
                             answer ? answer->body.substr(0, 200).c_str() : answer.error().message().c_str());
              return;
            }
            auto body = json::Read(answer->body);
            if (body) tags[d] = std::string((*body)["etag"].StringOr(""));
            ours[d].push_back(Millis(t1 - t0));
          };
          auto floor = [&] {
            const Clock::time_point t0 = Clock::now();
            if (!fernwick::bench::WriteSynced(floor_dir, fmt::format("doc{}.html", d), bytes)) failed[d]++;
            base_ms[d].push_back(Millis(Clock::now() - t0));
          };
          if ((i + d) % 2 == 0) {
            route();
            floor();
          } else {
            floor();
            route();
          }
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  std::vector<double> all_ours, all_floor;
  int failures = 0;
  for (int d = 0; d < docs; d++) {
    all_ours.insert(all_ours.end(), ours[d].begin(), ours[d].end());
    all_floor.insert(all_floor.end(), base_ms[d].begin(), base_ms[d].end());
    failures += failed[d];
  }
  if (std::getenv("FW_SAVE_SAMPLES")) {
    for (int d = 0; d < docs; d++) {
      std::string line = fmt::format("doc{} saves:", d);
      for (double ms : ours[d]) line += fmt::format(" {:.2f}", ms);
      line += "\n   floor:";
      for (double ms : base_ms[d]) line += fmt::format(" {:.2f}", ms);
      std::printf("%s\n", line.c_str());
    }
  }
  const double p50 = fernwick::bench::NearestRank(all_ours, 0.5), p99 = fernwick::bench::NearestRank(all_ours, 0.99);
  const double f50 = fernwick::bench::NearestRank(all_floor, 0.5), f99 = fernwick::bench::NearestRank(all_floor, 0.99);
  std::printf("save %5zu KiB x %d docs: fernwick p50 %7.2f ms p99 %7.2f ms   floor p50 %7.2f ms p99 %7.2f ms   "
              "ratio p50 %.2fx p99 %.2fx (goal 3x)   %zu saves%s   load %s\n",
              kib, docs, p50, p99, f50, f99, f50 > 0 ? p50 / f50 : 0, f99 > 0 ? p99 / f99 : 0, all_ours.size(),
              failures ? fmt::format(", {} FAILED", failures).c_str() : "", load_before.c_str());
  return failures ? 1 : 0;
}

// A tab's relay of 1 KiB of unsaved state into a page of big_kib KiB and
// into one of small_kib KiB, in turns (which goes first alternates), after
// each page was saved once through the route as a tab would: the relay's
// cost should not grow with the stored page. Prints p50 and p99 of both.
int Relay(size_t big_kib, size_t small_kib, int relays) {
  base::ScopedTempDir tmp;
  const std::string folder = tmp.Sub("notes");
  ::mkdir(folder.c_str(), 0755);
  if (!fernwick::bench::WriteSynced(folder, "big.html", fernwick::bench::LoremPage(big_kib, 1)) || !fernwick::bench::WriteSynced(folder, "small.html", fernwick::bench::LoremPage(small_kib, 1)))
    return 1;
  TestHost host(folder);
  if (!host.error.empty()) {
    std::fprintf(stderr, "%s\n", host.error.c_str());
    return 1;
  }
  http::PlainClient client;
  for (const char* name : {"big", "small"}) {
    auto [token, tag] = TokenAndTag(client, host, fmt::format("/{}.html", name));
    if (token.empty()) return std::fprintf(stderr, "bench: page load failed\n"), 1;
    const std::string bytes = fernwick::bench::LoremPage(std::string(name) == "big" ? big_kib : small_kib, 2);
    http::PlainRequest req;
    req.method = "POST";
    req.port = host.port;
    req.target = "/_/save/" + token;
    req.header.Set("Host", host.public_host);
    req.header.Set("Sec-Fetch-Site", "same-origin");
    req.header.Set("Content-Type", "text/html; charset=utf-8");
    req.body = bytes;
    auto answer = client.Fetch(req, 1 << 20);
    if (!answer || answer->status != 200) return std::fprintf(stderr, "bench: save of %s failed\n", name), 1;
  }
  const std::string state = "<p>" + std::string(1000, 'x') + "</p>";
  const std::string load_before = fernwick::bench::LoadAverages();
  std::vector<double> big, small;
  int failures = 0;
  for (int i = 0; i < relays; i++) {
    for (int side = 0; side < 2; side++) {
      const bool to_big = (side == 0) == (i % 2 == 0);
      const std::string body = "{\"snapshot\":\"" + state + std::to_string(i) + "\",\"sender\":\"t1\"}";
      http::PlainRequest req;
      req.method = "POST";
      req.port = host.port;
      req.target = "/_/live-sync/save";
      req.header.Set("Host", host.public_host);
      req.header.Set("Sec-Fetch-Site", "same-origin");
      req.header.Set("Content-Type", "application/json");
      req.header.Set("Document-URL", fmt::format("http://{}/{}.html", host.public_host, to_big ? "big" : "small"));
      req.body = body;
      const Clock::time_point t0 = Clock::now();
      auto answer = client.Fetch(req, 1 << 20);
      const double ms = Millis(Clock::now() - t0);
      if (!answer || answer->status != 200) {
        if (failures++ == 0) std::fprintf(stderr, "bench: relay answered %d\n", answer ? answer->status : 0);
        continue;
      }
      (to_big ? big : small).push_back(ms);
    }
  }
  const double b50 = fernwick::bench::NearestRank(big, 0.5), b99 = fernwick::bench::NearestRank(big, 0.99);
  const double s50 = fernwick::bench::NearestRank(small, 0.5), s99 = fernwick::bench::NearestRank(small, 0.99);
  std::printf("relay 1 KiB into %zu KiB: p50 %6.3f ms p99 %6.3f ms   into %zu KiB: p50 %6.3f ms p99 %6.3f ms   "
              "ratio p50 %.2fx p99 %.2fx (goal 2x)   %zu relays each%s   load %s\n",
              big_kib, b50, b99, small_kib, s50, s99, s50 > 0 ? b50 / s50 : 0, s99 > 0 ? b99 / s99 : 0, big.size(),
              failures ? fmt::format(", {} FAILED", failures).c_str() : "", load_before.c_str());
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program keeps large freed buffers (core/program/entry/entry.cc); so does
  // the host measured here.
  base::KeepLargeBuffers();
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  if (argc == 3 && std::string(argv[1]) == "serve") return fernwick::bench::ServeFolderUntilInputCloses(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "save")
    return Save(std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 5 && std::string(argv[1]) == "relay")
    return Relay(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10), std::atoi(argv[4]));
  std::fprintf(stderr, "usage: bench_served_pages serve FOLDER | save KIB DOCS SAVES | relay BIG_KIB SMALL_KIB N\n");
  return 2;
}
