// A program's save through document access against a page's save of the
// same edits through POST /_/save/{token}, in the same run, on one opened
// 1 MiB page served through the host router on a loopback port. Rounds
// alternate between the two, each changing a few bytes, so both see the
// same page and the same history; the version of each write is published
// before the next round, outside the timed part. Prints p50 and p99 of
// both and their ratio (goal: a program save costs at most 1.5 times a
// page save).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/loopback_bench.h"
#include "core/system/config/config.h"
#include "core/program/doc_access/document_access.h"
#include "core/program/sites/sites.h"
#include "core/program/front/router.h"
#include "core/program/app_state/app.h"
#include "core/pages/live_sync/livesync.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/pages/server/server.h"
#include "core/pages/session/manager.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace {

using Clock = std::chrono::steady_clock;
using ::fernwick::bench::Ms;
using ::fernwick::bench::Percentile;
using namespace fernwick;
namespace bench = ::fernwick::bench;

int Run(size_t size, int rounds) {
  base::ScopedTempDir tmp("fw-docaccess-bench-");
  const std::string home = tmp.Sub("home");
  (void)base::MkdirAll(home + "/notes", 0700);
  ::setenv("FERNWICK_CONFIG_BASE", tmp.Sub("cfg").c_str(), 1);
  ::setenv("FERNWICK_APP_DATA_DIR", tmp.Sub("data").c_str(), 1);
  if (!config::EnsureDir()) return 1;
  auto loaded = config::Load([](const std::string&) { return std::string(); });
  if (!loaded) return 1;
  hoststate::Runtime rt;
  hoststate::App a;
  rt.cfg = std::move(loaded->config);
  rt.home = home;
  rt.config_dir = tmp.Sub("cfg/fernwick");
  rt.versions = std::make_unique<versions::Store>(rt.config_dir + "/versions");
  rt.logger = *logging::Logger::New(tmp.Sub("fernwick.log"));
  rt.guard = [](const std::string&) { return false; };
  a.rt = &rt;
  auto listener = http::ListenTCP("127.0.0.1", 0);
  if (!listener) return 1;
  const int port = http::ListenerPort(**listener);
  rt.port = port;
  http::ServerOptions opts;
  opts.handler = host::HostRouter(a);
  http::Server hs(opts);
  hs.Serve(*listener);

  const std::string path = home + "/notes/page.html";
  std::string page = bench::CounterPage(size, 0);
  (void)base::WriteFile(path, page);
  auto routed = flows::Route(a, path, server::session::ViaOpened);
  auto access = flows::DocumentAccessFor(a, path);
  if (!routed || !access) {
    std::fprintf(stderr, "no site for the page\n");
    return 1;
  }
  auto doc = routed->site->sessions->LookupByPath(path);
  bench::LoopbackClient client(port);
  const base::Context ctx = base::Background();

  std::string etag = specwire::Etag(page);
  std::vector<double> program, route;
  for (int i = 1; i <= 2 * rounds; ++i) {
    const std::string next = bench::CounterPage(size, i);
    auto t0 = Clock::now();
    if (i % 2 == 1) {
      auto saved = (*access)->Save(ctx, {next, etag, "bench-" + std::to_string(i)});
      if (!saved || saved->undo_version.empty()) {
        std::fprintf(stderr, "program save %d failed: %s\n", i, saved ? "no undo version" : saved.error().err.message().c_str());
        return 1;
      }
      program.push_back(Ms(Clock::now() - t0));
    } else {
      auto [status, body] = client.PostSave(routed->site->host, "/_/save/" + doc->Token(), etag, next);
      if (status != 200) {
        std::fprintf(stderr, "page save %d answered %d: %s\n", i, status, body.c_str());
        return 1;
      }
      route.push_back(Ms(Clock::now() - t0));
    }
    doc->WaitPublications();
    etag = specwire::Etag(next);
  }
  hs.Shutdown(Clock::now() + std::chrono::seconds(5));
  for (const auto& s : a.sites) s->Close();
  const double p50 = Percentile(program, 0.50), p99 = Percentile(program, 0.99);
  const double r50 = Percentile(route, 0.50), r99 = Percentile(route, 0.99);
  std::printf("%zu KiB page, %d rounds each | program Save: p50 %7.2f ms  p99 %7.2f ms | POST /_/save: p50 %7.2f ms  "
              "p99 %7.2f ms | ratio p50 %.2fx  p99 %.2fx (goal <= 1.5x: %s)\n",
              size / 1024, rounds, p50, p99, r50, r99, p50 / r50, p99 / r99, p50 / r50 <= 1.5 ? "met" : "MISSED");
  return 0;
}

}  // namespace

int main() { return Run(1 << 20, 100); }
