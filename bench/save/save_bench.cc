// Save latency through a site's save route: a loop of conditional saves of
// a 100 KiB and a 5 MiB page (each save changes a few bytes, so every save
// writes, hashes and keeps a version), against the floor of writing the
// same bytes with a temporary file, fsync, rename and a folder fsync; with
// an empty history and with 6,000 versions in it. Prints p50 and p99 of both
// and their ratio, and the time until the version of the written bytes is
// published as well. A block-editor page (its page value kept in the
// history's page state) is saved into 600 and 6,000 versions too.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/pages/server/server.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "bench/common/loopback_bench.h"
#include "bench/common/loopback_site.h"
#include "bench/save/http_save.h"
#include "bench/save/prefill.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace {

using SaveClock = std::chrono::steady_clock;
using fernwick::bench::FloorWrite;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
using fernwick::bench::PrefillHistory;
using namespace fernwick;

// The page of round i: the same size, a different counter.
std::string PageOf(size_t size, int i) { return fernwick::bench::CounterPage(size, i); }

// A block-editor page of round i: an article at revision i + 1 and the page
// tag of its page value (kept in the history's page state, not in the file).
std::string EditorPageOf(size_t size, int i) {
  std::string page = "<!DOCTYPE html><html><head><title>bench</title></head><body><article data-blockeditor data-rev=\"" +
                     std::to_string(i + 1) + "\"><p>" + std::to_string(1000000 + i) + "</p>";
  while (page.size() < size) page += "<p>lorem ipsum dolor sit amet</p>\n";
  page += "</article><script type=\"application/json\" wisp=\"live\" merge=\"blockeditor\">{\"v\":1,\"y\":{\"e\":\"" +
          std::string(64, 'A' + i % 26) + "\"}}</script></body></html>";
  return page;
}

void Run(size_t size, int rounds, int prefill, bool editor = false) {
  auto page_of = [editor](size_t n, int i) { return editor ? EditorPageOf(n, i) : PageOf(n, i); };
  base::ScopedTempDir tmp("fw-save-bench-");
  std::string home = tmp.Sub("home");
  (void)base::MkdirAll(home + "/notes", 0700);
  std::string path = home + "/notes/page.html";
  std::string page = page_of(size, 0);
  (void)base::WriteFile(path, page);
  if (!PrefillHistory(tmp.Sub("config/versions"), path, prefill)) {
    std::fprintf(stderr, "prefill failed\n");
    std::exit(1);
  }

  fernwick::bench::LoopbackSite site(tmp, home);
  const int port = site.port;
  const std::string& host = site.host;
  auto& reg = site.reg;
  auto doc = *reg->Register(path, server::session::ViaOpened);
  site.Serve();

  fernwick::bench::LoopbackClient client(port);
  std::string etag = specwire::Etag(page);
  std::vector<double> saves, floors, published;
  std::string floor_path = tmp.Sub("floor.html");
  for (int i = 1; i <= rounds; ++i) {
    std::string next = page_of(size, i);
    auto t0 = SaveClock::now();
    auto [status, body] = client.PostSave(host, "/_/save/" + doc->Token(), etag, next);
    auto t1 = SaveClock::now();
    if (status != 200) {
      std::fprintf(stderr, "save %d answered %d: %s\n", i, status, body.c_str());
      return;
    }
    // The version of the written bytes is published after the answer; a
    // person's next save comes later than that, so it is waited for here,
    // outside the answer's time (and reported on its own).
    doc->WaitPublications();
    published.push_back(Ms(SaveClock::now() - t0));
    // A block-editor page's file holds the page without its tag.
    etag = specwire::Etag(editor ? base::ReadFile(path).value_or("") : next);
    saves.push_back(Ms(t1 - t0));
    auto f0 = SaveClock::now();
    FloorWrite(floor_path, next);
    floors.push_back(Ms(SaveClock::now() - f0));
  }
  site.Close();
  auto listed = site.store.List(versions::Key(path, ""), path);
  double s50 = Percentile(saves, 0.50), s99 = Percentile(saves, 0.99);
  double f50 = Percentile(floors, 0.50), f99 = Percentile(floors, 0.99);
  std::printf("%-8s%s %5zu versions | saves: p50 %8.2f ms  p99 %8.2f ms | fsync+rename floor: p50 %7.2f ms  p99 %7.2f ms | "
              "ratio p50 %.2fx  p99 %.2fx (goal p50 <= 3x: %s) | with publication p50 %.2f ms\n",
              size >= (1 << 20) ? "5 MiB" : "100 KiB", editor ? " editor" : "", listed ? listed->size() : 0, s50, s99, f50, f99, s50 / f50,
              s99 / f99, s50 / f50 <= 3 ? "met" : "MISSED", Percentile(published, 0.50));
}

}  // namespace

int main(int argc, char** argv) {
  // "http [ROUNDS [MIB PREFILL SAVES | ROW]]" drives the built program from
  // outside (http_save.h); ROW picks the rows whose name holds it
  // ("folder", "20 MiB", "app store").
  if (argc > 1 && std::string(argv[1]) == "http") {
    auto arg = [&](int i, int def) { return argc > i ? std::atoi(argv[i]) : def; };
    const std::string third = argc > 3 ? argv[3] : "";
    if (!third.empty() && third.find_first_not_of("0123456789") != std::string::npos)
      return fernwick::bench::RunHTTPSaves(arg(2, 3), 0, 0, 0, third);
    return fernwick::bench::RunHTTPSaves(arg(2, 3), arg(3, 0), arg(4, 0), arg(5, 0));
  }
  // "5" runs only the 5 MiB page with an empty history (for profiling).
  if (argc > 1 && std::string(argv[1]) == "5") {
    Run(5 * 1024 * 1024, 30, 0);
    return 0;
  }
  // "editor" runs only the block-editor page into 600 and 6,000 versions.
  if (argc > 1 && std::string(argv[1]) == "editor") {
    Run(100 * 1024, 100, 600, true);
    Run(100 * 1024, 100, 6000, true);
    return 0;
  }
  Run(100 * 1024, 200, 0);
  Run(100 * 1024, 200, 6000);
  Run(5 * 1024 * 1024, 60, 0);
  Run(5 * 1024 * 1024, 60, 6000);
  Run(100 * 1024, 100, 600, true);
  Run(100 * 1024, 100, 6000, true);
  return 0;
}
