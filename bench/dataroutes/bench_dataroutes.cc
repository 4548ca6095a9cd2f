// The data interface through a site: one-field writes into a 5 MiB page
// (POST /_/api/... with If-Match, each write changes the field; the field at
// the top, in the middle and at the end of the page, each printed) against the
// floor of writing the same bytes with a temporary file, fsync, rename and a
// folder fsync; then reads of one value (GET /_/api/...?data={t:h1}).
// Usage: bench_dataroutes [--page FILE] [--iterations N] [--rounds N] [--each 1]
//        [--only top|middle|end]
// (--iterations 0 skips the reads, for profiling the writes alone).
// Prints the write p50/p99 and its ratio to the floor, the time until the
// version of the written bytes is published as well (after the answer), and
// "ours_ms=<mean milliseconds per read>" for `run`; --page keeps the page.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/pages/server/server.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/store.h"
#include "bench/common/loopback_bench.h"
#include "bench/common/loopback_site.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/large_buffers.h"

namespace {

using Clock = std::chrono::steady_clock;
using fernwick::bench::FloorWrite;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
using namespace fernwick;

// Where the written field stands in the page.
enum class At { kTop, kMiddle, kEnd };

// A 5 MiB page whose api rules read the heading, which stands at the top of
// the body, in the middle of the page or at its end.
std::string Page(size_t size, At at = At::kTop) {
  std::string head =
      "<!DOCTYPE html><html><head><title>bench</title><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"title\":\"h1\"}</script></head><body>";
  const std::string heading = "<h1>Title 1000000</h1>";
  std::string tail = "</div></body></html>";
  if (at == At::kTop) head += heading;
  head += "<div>";
  if (at == At::kEnd) tail = "</div>" + heading + "</body></html>";
  std::string fill;
  fill.reserve(size);
  bool placed = at != At::kMiddle;
  while (head.size() + fill.size() + tail.size() < size) {
    if (!placed && head.size() + fill.size() >= size / 2) {
      fill += heading;
      placed = true;
    }
    fill += "<p>lorem ipsum dolor sit amet</p>\n";
  }
  fill.resize(size - head.size() - tail.size(), ' ');
  return head + fill + tail;
}

}  // namespace

int main(int argc, char** argv) {
  // The program keeps large freed buffers (core/program/entry/entry.cc).
  base::KeepLargeBuffers();
  std::string keep_page;
  bool each = false;  // --each: every write's times on stderr
  std::string only;   // --only top|middle|end: that write position alone
  int iterations = 10;
  int rounds = 40;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--page") == 0) keep_page = argv[i + 1];
    if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::max(0, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--each") == 0) each = std::strcmp(argv[i + 1], "0") != 0;
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  base::ScopedTempDir tmp("fw-dataroutes-bench-");
  std::string home = tmp.Sub("home");
  (void)base::MkdirAll(home + "/notes", 0700);
  std::string path = home + "/notes/page.html";
  std::string page = Page(5 * 1024 * 1024);
  (void)base::WriteFile(path, page);
  if (!keep_page.empty()) (void)base::WriteFile(keep_page, page);

  fernwick::bench::LoopbackSite site(tmp, home);
  const int port = site.port;
  const std::string& host = site.host;
  auto& reg = site.reg;
  if (!reg->Register(path, server::session::ViaOpened)) return 1;
  site.Serve();
  fernwick::bench::LoopbackClient client(port);

  // Reads of one value (the page is unchanged while they run).
  std::vector<double> reads;
  for (int i = 0; i < iterations; ++i) {
    auto t0 = Clock::now();
    auto [status, body] = client.Do("GET", host, "/_/api/notes/page.html?data={t:h1}", "", "");
    reads.push_back(Ms(Clock::now() - t0));
    if (status != 200 || body != "{\"t\":\"Title 1000000\"}") {
      std::fprintf(stderr, "read answered %d: %s\n", status, body.c_str());
      return 1;
    }
  }
  double read_mean = 0;
  for (double r : reads) read_mean += r;
  if (!reads.empty()) read_mean /= static_cast<double>(reads.size());

  // One-field writes, with the field at the top, in the middle and at the
  // end of the page (each page its own document).
  std::string floor_path = tmp.Sub("floor.html");
  struct Where {
    const char* name;
    At at;
  };
  for (const Where& where : {Where{"top", At::kTop}, Where{"middle", At::kMiddle}, Where{"end", At::kEnd}}) {
    if (!only.empty() && only != where.name) continue;
    const std::string rel = std::string("notes/") + where.name + ".html";
    const std::string at_path = home + "/" + rel;
    const std::string at_page = Page(5 * 1024 * 1024, where.at);
    (void)base::WriteFile(at_path, at_page);
    auto at_doc = *reg->Register(at_path, server::session::ViaOpened);
    std::string etag = specwire::Etag(at_page);
    std::vector<double> writes, floors, published;
    for (int i = 1; i <= rounds; ++i) {
      std::string title = "Title " + std::to_string(1000000 + i);
      auto t0 = Clock::now();
      auto [status, body] = client.Do("POST", host, "/_/api/" + rel,
                                      "Content-Type: application/json\r\nIf-Match: " + etag + "\r\n",
                                      "{\"title\":\"" + title + "\"}");
      auto t1 = Clock::now();
      if (status != 200) {
        std::fprintf(stderr, "write %d answered %d: %s\n", i, status, body.c_str());
        return 1;
      }
      // The version of the written bytes is published after the answer; a
      // program's next write comes later than that, so it is waited for
      // here, outside the answer's time (and reported on its own).
      at_doc->WaitPublications();
      published.push_back(Ms(Clock::now() - t0));
      std::string next = *base::ReadFile(at_path);
      etag = specwire::Etag(next);
      writes.push_back(Ms(t1 - t0));
      auto f0 = Clock::now();
      FloorWrite(floor_path, next);
      floors.push_back(Ms(Clock::now() - f0));
      if (each) std::fprintf(stderr, "write %d: %.2f ms, floor %.2f ms\n", i, writes.back(), floors.back());
    }
    double w50 = Percentile(writes, 0.50), w99 = Percentile(writes, 0.99);
    double f50 = Percentile(floors, 0.50), f99 = Percentile(floors, 0.99);
    std::fprintf(stderr,
                 "5 MiB one-field writes (%-6s): p50 %8.2f ms  p99 %8.2f ms | fsync+rename floor: p50 %7.2f ms  p99 "
                 "%7.2f ms | ratio p50 %.2fx  p99 %.2fx (goal p50 <= 3x: %s) | with publication p50 %.2f ms\n",
                 where.name, w50, w99, f50, f99, w50 / f50, w99 / f99, w50 / f50 <= 3 ? "met" : "MISSED",
                 Percentile(published, 0.50));
  }
  site.Close();
  std::printf("ours_ms=%.3f reads=%d\n", read_mean, iterations);
  return 0;
}
