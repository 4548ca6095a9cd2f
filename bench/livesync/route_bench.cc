// The live-sync save route end to end: a tab posts its unsaved page to
// POST /_/live-sync/save and the time runs until the last byte of the
// relayed frame has reached every open stream (GET /_/sync of the page),
// at 10 and 100 streams, for pages of 100 KiB and 2 MiB. The peer, in the
// same run: writing the same frame bytes to as many loopback TCP sockets
// and waiting for the same last byte. Prints p50 and p99 and the ratios.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/frame_readers.h"
#include "bench/common/loopback_bench.h"
#include "core/pages/live_sync/livesync.h"
#include "core/pages/server/server.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace fernwick::bench {
namespace {

using RouteClock = std::chrono::steady_clock;

struct Figures {
  std::vector<double> route, peer;
};

Figures Run(size_t size, int streams, int rounds) {
  Figures out;
  base::ScopedTempDir tmp("fw-syncroute-bench-");
  std::string home = tmp.Sub("home");
  (void)base::MkdirAll(home + "/notes", 0700);
  const std::string path = home + "/notes/page.html";
  (void)base::WriteFile(path, CounterPage(1024, 0));

  auto listener = http::ListenTCP("127.0.0.1", 0);
  const int port = http::ListenerPort(**listener);
  const std::string host = "notes.localhost:" + std::to_string(port);
  versions::Store store(tmp.Sub("config/versions"));
  auto reg = server::session::Manager::New(home);
  auto srv = server::Server::NewHosted(host, {}, reg, nullptr, &store);
  srv->SetInternalDir(tmp.Sub("config"));
  (void)reg->Register(path, server::session::ViaOpened);
  auto ls = livesync::LiveSync::New(&store, nullptr);
  auto link = ls->ForSite(*srv);
  srv->SetLiveNotices(link);
  http::ServerOptions opts;
  opts.handler = srv->Handler();
  http::Server hs(opts);
  hs.Serve(*listener);

  const std::string page_url = "http://" + host + "/notes/page.html";
  // The streams, each past its cursor frame before the rounds start.
  auto streams_of = std::make_unique<FrameReaders>();
  for (int i = 0; i < streams; ++i) {
    int fd = ConnectLoopback(port);
    WriteAll(fd, "GET /_/sync?document-url=http%3A%2F%2F" + host + "%2Fnotes%2Fpage.html HTTP/1.1\r\nHost: " + host +
                     "\r\nSec-Fetch-Site: same-origin\r\n\r\n");
    std::string head;
    char c;
    while (head.find("\"seq\":") == std::string::npos || !head.ends_with("}\n\n")) {
      if (::read(fd, &c, 1) != 1) break;
      head += c;
    }
    streams_of->Add(fd);
  }
  // The peer's sockets: as many accepted loopback connections.
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t alen = sizeof a;
  ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(lfd, 256);
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &alen);
  auto peers = std::make_unique<FrameReaders>();
  std::vector<int> writers;
  for (int i = 0; i < streams; ++i) {
    peers->Add(ConnectLoopback(ntohs(a.sin_port)));
    writers.push_back(::accept(lfd, nullptr, nullptr));
  }

  LoopbackClient client(port);
  for (int r = 0; r < rounds; ++r) {
    const std::string page = CounterPage(size, r);
    const std::string sender = "r" + std::to_string(r);
    const std::string body = "{\"snapshot\":" + JSONQuote(page) + ",\"sender\":\"" + sender + "\"}";
    streams_of->Arm(r);
    auto t0 = RouteClock::now();
    int status = client
                     .Do("POST", host, "/_/live-sync/save",
                         "Sec-Fetch-Site: same-origin\r\nContent-Type: application/json\r\nDocument-URL: " + page_url +
                             "\r\n",
                         body)
                     .first;
    if (status != 200) {
      std::fprintf(stderr, "live-sync save %d answered %d\n", r, status);
      break;
    }
    if (!streams_of->Wait(std::chrono::seconds(60))) {
      std::fprintf(stderr, "round %d did not reach every stream\n", r);
      std::exit(1);
    }
    out.route.push_back(Ms(RouteClock::now() - t0));

    // The same frame bytes written to as many sockets.
    const std::string frame = "id: " + std::to_string(1000 + r) + "\ndata: {\"html\":" + JSONQuote(page) +
                              ",\"sender\":\"" + sender + "\",\"seq\":" + std::to_string(1000 + r) + "}\n\n";
    peers->Arm(r);
    auto p0 = RouteClock::now();
    for (int fd : writers) WriteAll(fd, frame);
    if (!peers->Wait(std::chrono::seconds(60))) {
      std::fprintf(stderr, "round %d did not reach every peer socket\n", r);
      std::exit(1);
    }
    out.peer.push_back(Ms(RouteClock::now() - p0));
    if (std::getenv("FW_ROUTE_SAMPLES"))
      std::fprintf(stderr, "round %d: route %.3f ms, peer %.3f ms\n", r, out.route.back(), out.peer.back());
  }
  for (int fd : writers) ::close(fd);
  ::close(lfd);
  peers.reset();
  link->Detach();
  ls->Shutdown();
  streams_of.reset();
  hs.Shutdown(RouteClock::now() + std::chrono::seconds(5));
  (void)srv->Shutdown(base::Background());
  return out;
}

}  // namespace

// only: the index of the one case to run (-1: all).
void RouteBench(int only) {
  struct Case {
    const char* name;
    size_t size;
    int streams, rounds;
  };
  // Enough rounds where the goal is read that p99 is not simply the slowest
  // round (the index is 0.99 n: at 200 rounds p99 is the second slowest, at
  // 400 the fourth). FW_ROUTE_ROUNDS sets every case's rounds;
  // FW_ROUTE_SAMPLES prints each round's pair of times.
  Case cases[] = {{"100 KiB", 100 << 10, 10, 400},
                  {"100 KiB", 100 << 10, 100, 200},
                  {"2 MiB", 2 << 20, 10, 200},
                  {"2 MiB", 2 << 20, 100, 30}};
  if (const char* v = std::getenv("FW_ROUTE_ROUNDS"); v && std::atoi(v) > 0)
    for (Case& c : cases) c.rounds = std::atoi(v);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    if (only >= 0 && i != only) continue;
    const Case& c = cases[i];
    Figures f = Run(c.size, c.streams, c.rounds);
    if (f.route.empty() || f.peer.empty()) continue;
    double r50 = Percentile(f.route, 0.5), r99 = Percentile(f.route, 0.99);
    double p50 = Percentile(f.peer, 0.5), p99 = Percentile(f.peer, 0.99);
    std::printf("POST /_/live-sync/save %-7s to %3d streams: p50 %8.2f ms  p99 %8.2f ms | same frame to %3d sockets: "
                "p50 %7.2f ms  p99 %7.2f ms | ratio p50 %.2fx  p99 %.2fx%s\n",
                c.name, c.streams, r50, r99, c.streams, p50, p99, r50 / p50, r99 / p99,
                c.streams == 10 ? " (goal <= 3x)" : "");
  }
}

}  // namespace fernwick::bench
