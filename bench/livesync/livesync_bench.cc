// Live sync's cost.
//
// 1. A loop of conditional saves of a 5 MiB page through a site's save
//    route with live sync on and 8 followers (4 per lane) whose queues are
//    drained by their own threads, against the floor of writing the same
//    bytes with a temporary file, fsync, rename and a folder fsync; the
//    same loop without live sync shows what live sync itself adds.
// 2. One watcher tick over 1,000 followed unchanged files against 1,000
//    plain lstat calls of the same files.
// 3. The live-sync save route to 10 and 100 open streams against writing
//    the same frame to as many loopback sockets (route_bench.cc).
// Prints p50 and p99 and the same-run ratios.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/pages/live_sync/livesync.h"
#include "core/pages/server/server.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/store.h"
#include "bench/common/loopback_bench.h"
#include "bench/common/loopback_site.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace {

using Clock = std::chrono::steady_clock;
using fernwick::bench::FloorWrite;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
using namespace fernwick;

// Quotes in the page make every frame escape them.
std::string PageOf(size_t size, int i) {
  return fernwick::bench::CounterPage(size, i, "<p>lorem \"ipsum\" dolor sit amet</p>\n");
}

struct SaveFigures {
  std::vector<double> saves, floors;
};

SaveFigures SaveLoop(size_t size, int rounds, bool live) {
  SaveFigures out;
  base::ScopedTempDir tmp("fw-livesync-bench-");
  std::string home = tmp.Sub("home");
  (void)base::MkdirAll(home + "/notes", 0700);
  std::string path = home + "/notes/page.html";
  std::string page = PageOf(size, 0);
  (void)base::WriteFile(path, page);

  fernwick::bench::LoopbackSite site(tmp, home);
  const int port = site.port;
  const std::string& host = site.host;
  auto& srv = site.srv;
  auto& reg = site.reg;
  auto doc = *reg->Register(path, server::session::ViaOpened);

  std::unique_ptr<livesync::LiveSync> ls;
  std::shared_ptr<livesync::SiteLink> link;
  std::vector<livesync::SubscriberPtr> followers;
  std::vector<std::thread> drains;
  std::atomic<int64_t> drained{0};
  if (live) {
    ls = livesync::LiveSync::New(&site.store, nullptr);
    link = ls->ForSite(*srv);
    srv->SetLiveNotices(link);
    for (int i = 0; i < 8; ++i) {
      auto s = livesync::NewSubscriber(path, i % 2 ? livesync::Lane::kSaved : livesync::Lane::kLive);
      ls->coord().Add(s, link->Follow(doc));
      followers.push_back(s);
      drains.emplace_back([s, &drained] {
        // Each frame is encoded by the first follower that reads it, as by streams.
        while (auto q = s->ch->Recv(s->end)) drained += static_cast<int64_t>(q->frame->size());
      });
    }
  }
  site.Serve();

  fernwick::bench::LoopbackClient client(port);
  std::string etag = specwire::Etag(page);
  std::string floor_path = tmp.Sub("floor.html");
  for (int i = 1; i <= rounds; ++i) {
    std::string next = PageOf(size, i);
    auto t0 = Clock::now();
    int status = client.PostSave(host, "/_/save/" + doc->Token(), etag, next).first;
    auto t1 = Clock::now();
    if (status != 200) {
      std::fprintf(stderr, "save %d answered %d\n", i, status);
      break;
    }
    // The version of the written bytes is published after the answer; a
    // person's next save comes later than that, so it is waited for here,
    // outside the answer's time (as bench/save does).
    doc->WaitPublications();
    etag = specwire::Etag(next);
    out.saves.push_back(Ms(t1 - t0));
    auto f0 = Clock::now();
    FloorWrite(floor_path, next);
    out.floors.push_back(Ms(Clock::now() - f0));
  }
  site.StopServing();
  if (ls) {
    for (const auto& s : followers) ls->coord().Remove(s);
    for (auto& t : drains) t.join();
    link->Detach();
    ls->Shutdown();
  }
  (void)srv->Shutdown(base::Background());
  return out;
}

void SaveBench() {
  const size_t size = 5 * 1024 * 1024;
  const int rounds = 40;
  SaveFigures on = SaveLoop(size, rounds, true);
  SaveFigures off = SaveLoop(size, rounds, false);
  if (on.saves.empty() || off.saves.empty()) return;
  double s50 = Percentile(on.saves, 0.5), s99 = Percentile(on.saves, 0.99);
  double f50 = Percentile(on.floors, 0.5), f99 = Percentile(on.floors, 0.99);
  double o50 = Percentile(off.saves, 0.5), o99 = Percentile(off.saves, 0.99);
  std::printf("5 MiB save, live sync on, 8 followers: p50 %8.2f ms  p99 %8.2f ms | floor p50 %7.2f ms  p99 %7.2f ms | "
              "ratio p50 %.2fx  p99 %.2fx (goal <= 3x)\n",
              s50, s99, f50, f99, s50 / f50, s99 / f99);
  std::printf("5 MiB save, live sync off:             p50 %8.2f ms  p99 %8.2f ms | live sync adds p50 %.2f ms (%.2fx of "
              "the floor)\n",
              o50, o99, s50 - o50, (s50 - o50) / f50);
}

void WatcherBench() {
  const int files = 1000, rounds = 400;
  base::ScopedTempDir tmp("fw-watch-bench-");
  std::string home = tmp.Sub("home");
  (void)base::MkdirAll(home, 0700);
  versions::Store store(tmp.Sub("config/versions"));
  auto reg = server::session::Manager::New(home);
  auto srv = server::Server::NewHosted("notes.localhost:1", {}, reg, nullptr, &store);
  livesync::Options o;
  o.watcher.poll_thread = false;
  o.janitor = false;
  auto ls = livesync::LiveSync::New(&store, nullptr, o);
  auto link = ls->ForSite(*srv);
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    std::string p = home + "/page" + std::to_string(i) + ".html";
    (void)base::WriteFile(p, "<html><body>" + std::to_string(i) + "</body></html>");
    auto doc = *reg->Register(p, server::session::ViaOpened);
    ls->coord().Lease(link->Follow(doc));
    paths.push_back(p);
  }
  // Settle: every file read once and confirmed unchanged.
  for (int i = 0; i < 4; ++i) ls->watcher().Tick();
  std::vector<double> ticks, stats;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    ls->watcher().Tick();
    ticks.push_back(Ms(Clock::now() - t0));
    auto s0 = Clock::now();
    struct stat st {};
    for (const auto& p : paths) ::lstat(p.c_str(), &st);
    stats.push_back(Ms(Clock::now() - s0));
  }
  double t50 = Percentile(ticks, 0.5), t99 = Percentile(ticks, 0.99);
  double l50 = Percentile(stats, 0.5), l99 = Percentile(stats, 0.99);
  std::printf("watcher tick, 1,000 unchanged files: p50 %7.3f ms  p99 %7.3f ms | 1,000 lstat: p50 %7.3f ms  p99 %7.3f ms | "
              "ratio p50 %.2fx  p99 %.2fx (goal <= 2x)\n",
              t50, t99, l50, l99, t50 / l50, t99 / l99);
  link->Detach();
  ls->Shutdown();
}

}  // namespace

namespace fernwick::bench {
void RouteBench(int only);
}

// With an argument ("watcher", "save" or "route") only that part runs;
// "route N" runs only the route's case N.
int main(int argc, char** argv) {
  std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "route") fernwick::bench::RouteBench(argc > 2 ? std::atoi(argv[2]) : -1);
  if (only.empty() || only == "watcher") WatcherBench();
  if (only.empty() || only == "save") SaveBench();
  return 0;
}
