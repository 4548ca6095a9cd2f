// The save driver of the agent-lane benchmark.
//
//   bench_lane save PORT TOKEN DOCUMENT FLOOR_DIR KIB SAVES
//     SAVES saves of a page of about KIB KiB through the agent lane of the
//     core on PORT (the document's path as its id, the entity tag of the
//     last answer in If-Match, a new operation id and new text each time),
//     taking turns save by save with the floor: the same bytes written to a
//     temporary file in FLOOR_DIR, synced and renamed over a file there,
//     the folder synced. Prints p50 and p99 of both and their ratio. Any
//     save that fails fails the run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/synced_page.h"
#include "lib/base/encoding.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

int Save(int port, const std::string& token, const std::string& doc, const std::string& floor_dir, size_t kib,
         int saves) {
  http::PlainClient client;
  const std::string target = "/_/agent/v1/documents/p_" + base::Base64RawURLEncode(doc);
  auto request = [&](std::string method, std::string body, std::string if_match) {
    http::PlainRequest r;
    r.method = std::move(method);
    r.port = port;
    r.target = target;
    r.header.Set("Authorization", "Bearer " + token);
    if (!if_match.empty()) r.header.Set("If-Match", if_match);
    r.body = body;
    r.timeout = std::chrono::seconds(60);
    return client.Fetch(r, 64 << 20);
  };
  auto read = request("GET", "", "");
  if (!read || read->status != 200) {
    std::fprintf(stderr, "bench lane: the first read failed (%d)\n", read ? read->status : 0);
    return 1;
  }
  std::string etag = read->header.Get("ETag");
  std::vector<double> lane, floor;
  for (int i = 0; i < saves; ++i) {
    const std::string page = fernwick::bench::LoremPage(kib, i + 1);
    const std::string body = fmt::format(R"({{"html":{},"operationId":"bench-{}-{}"}})", Quoted(page), ::getpid(), i);
    auto t0 = Clock::now();
    auto saved = request("PUT", body, etag);
    auto t1 = Clock::now();
    if (!saved || saved->status != 200) {
      std::fprintf(stderr, "bench lane: save %d failed (%d): %s\n", i, saved ? saved->status : 0,
                   saved ? saved->body.c_str() : saved.error().message().c_str());
      return 1;
    }
    etag = saved->header.Get("ETag");
    lane.push_back(Millis(t1 - t0));
    auto f0 = Clock::now();
    if (!fernwick::bench::WriteSynced(floor_dir, "floor.html", page)) {
      std::fprintf(stderr, "bench lane: the floor's write failed\n");
      return 1;
    }
    floor.push_back(Millis(Clock::now() - f0));
  }
  double lp50 = fernwick::bench::NearestRank(lane, 0.5), lp99 = fernwick::bench::NearestRank(lane, 0.99);
  double fp50 = fernwick::bench::NearestRank(floor, 0.5), fp99 = fernwick::bench::NearestRank(floor, 0.99);
  fmt::print("{:>6} KiB save x{}: lane p50 {:.2f} ms p99 {:.2f} ms   fsync+rename p50 {:.2f} ms p99 {:.2f} ms   "
             "ratio p50 {:.2f}x p99 {:.2f}x (goal 3x)\n",
             kib, saves, lp50, lp99, fp50, fp99, fp50 > 0 ? lp50 / fp50 : 0, fp99 > 0 ? lp99 / fp99 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 7 && a[0] == "save") {
    return Save(std::atoi(a[1].c_str()), a[2], a[3], a[4], std::strtoul(a[5].c_str(), nullptr, 10),
                std::atoi(a[6].c_str()));
  }
  std::fprintf(stderr, "usage: bench_lane save PORT TOKEN DOCUMENT FLOOR_DIR KIB SAVES\n");
  return 2;
}
