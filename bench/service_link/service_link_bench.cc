// The live-room service's two roads through the core, each against its
// floor, interleaved so both sides see the same machine load:
//  - commit: a 100 KiB "browser-save" posted to the control interface by a
//    client acting as the service (one keep-alive connection, as the
//    service keeps), against writing the same bytes through a temporary,
//    fsync, rename and a folder fsync (goal: within 3 times); then the same
//    through libcurl's client, for comparison;
//  - forward: 100 KiB GETs and the frames of an event stream sent through a
//    folder's front to a stand-in service, against the same sent straight
//    to the stand-in (goal: p99 within 2 times).
// Prints p50, p99 and p10/p90 in milliseconds and the ratios.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/loopback_bench.h"
#include "core/served/control/control.h"
#include "core/served/host/test_host.h"
#include "lib/base/file_util.h"
#include "lib/base/large_buffers.h"
#include "lib/http/client.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"
#include "lib/json/writer.h"

namespace {

using Steady = std::chrono::steady_clock;
using fernwick::bench::CounterPage;
using fernwick::bench::FloorWrite;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
namespace servedhost = fernwick::servedhost;

const std::string kSecret(64, 'b');

struct Serving {
  std::unique_ptr<http::Server> server;
  int port = 0;
};

Serving Serve(http::Handler h) {
  auto l = http::ListenTCP("127.0.0.1", 0);
  if (!l) std::exit(1);
  Serving s;
  s.port = http::ListenerPort(**l);
  http::ServerOptions o;
  o.handler = std::move(h);
  s.server = std::make_unique<http::Server>(o);
  s.server->Serve(*l);
  return s;
}

void Line(const char* what, std::vector<double> ours, std::vector<double> floor, const char* goal, bool p99) {
  const double a = Percentile(ours, p99 ? 0.99 : 0.5), b = Percentile(floor, p99 ? 0.99 : 0.5);
  std::printf("%-22s ours p50 %7.3f ms p99 %7.3f (p10 %.3f, p90 %.3f)  floor p50 %7.3f ms p99 %7.3f (p10 %.3f, p90 %.3f)  "
              "%s ratio %.2f (%s%s)\n",
              what, Percentile(ours, 0.5), Percentile(ours, 0.99), Percentile(ours, 0.1), Percentile(ours, 0.9),
              Percentile(floor, 0.5), Percentile(floor, 0.99), Percentile(floor, 0.1), Percentile(floor, 0.9),
              p99 ? "p99" : "p50", a / b, goal ? "goal <= " : "for comparison", goal ? goal : "");
}

// With curl, the requests go through http::Client (libcurl, a thread and
// a handle per request) instead of one keep-alive connection: the same
// commits, with that client's own cost on top.
void Commits(servedhost::testing::TestHost& th, const std::string& dir, int rounds, bool curl) {
  std::shared_ptr<servedhost::Host> host(th.host.get(), [](servedhost::Host*) {});
  Serving ctl = Serve(fernwick::servedcontrol::NewControlHandler(kSecret, host));
  // One keep-alive connection, as the service holds to the core.
  fernwick::bench::LoopbackClient client(ctl.port);
  http::Client curl_client;
  std::vector<double> ours, floor;
  for (int i = 0; i < rounds; ++i) {
    const std::string page = CounterPage(100 * 1024, i);
    // The request as the service (a Node program) sends it, JSON.stringify
    // leaving "<", ">" and "&" as they are; made before the clock starts,
    // as the floor's bytes are.
    const std::string body =
        R"({"root":"r1","name":"page.html","kind":"browser-save","bytes":{"encoding":"utf8","data":)" +
        json::Quoted(page, /*escape_html=*/false) + "}}";
    const std::string request = fmt::format(
        "POST /v1/commit HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n"
        "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
        ctl.port, kSecret, body.size(), body);
    for (int side = 0; side < 2; ++side) {
      const bool mine = (side == 0) == (i % 2 == 0);
      auto t0 = Steady::now();
      if (mine && curl) {
        http::ClientRequest req;
        req.method = "POST";
        req.url = fmt::format("http://127.0.0.1:{}/v1/commit", ctl.port);
        req.header.Set("Authorization", "Bearer " + kSecret);
        req.header.Set("Content-Type", "application/json");
        req.body = body;
        req.content_length = static_cast<int64_t>(req.body.size());
        auto resp = curl_client.Do(req);
        if (!resp || (*resp)->status != 200) std::exit(1);
        auto answer = (*resp)->ReadBody();
        if (!answer || !answer->starts_with(R"({"outcome":"committed")")) std::exit(1);
      } else if (mine) {
        client.Send(request);
        auto [status, answer] = client.ReadAnswer();
        if (status != 200 || !answer.starts_with(R"({"outcome":"committed")")) {
          std::fprintf(stderr, "commit: %d %s\n", status, answer.substr(0, 200).c_str());
          std::exit(1);
        }
      } else {
        FloorWrite(dir + "/floor.html", page);
      }
      (mine ? ours : floor).push_back(Ms(Steady::now() - t0));
    }
  }
  (void)ctl.server->Shutdown(Steady::now() + std::chrono::seconds(2));
  Line(curl ? "commit 100 KiB (curl)" : "commit 100 KiB", ours, floor, curl ? nullptr : "3", false);
}

// The stand-in service: 100 KiB for any GET, and on ".../stream?s=N" (N 0
// or 1) a frame whenever the bench asks stream N for one, carrying the
// time it was sent.
struct Stub {
  std::string big = std::string(100 * 1024, 'x');
  std::mutex mu;
  std::condition_variable cv;
  int wanted[2] = {0, 0};  // frames asked for, by stream
  bool done = false;
  void Ask(int s) {
    std::lock_guard lk(mu);
    ++wanted[s];
    cv.notify_all();
  }
  void Stop() {
    std::lock_guard lk(mu);
    done = true;
    cv.notify_all();
  }
  void Handle(http::ResponseWriter& w, http::Request& r) {
    if (!r.path().ends_with("/stream")) {
      w.header().Set("Content-Type", "application/octet-stream");
      w.header().Set("Content-Length", std::to_string(big.size()));
      (void)w.Write(big);
      return;
    }
    const int s = r.QueryValue("s") == "1" ? 1 : 0;
    w.header().Set("Content-Type", "text/event-stream");
    w.WriteHeader(200);
    (void)w.Flush();
    int sent = 0;
    for (;;) {
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return done || wanted[s] > sent; });
      if (done) return;
      ++sent;
      lk.unlock();
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
      if (!w.Write(fmt::format("data: {}\n\n", ns)) || !w.Flush()) return;
    }
  }
};

// Reads frames of an open stream: the delay of each from its sending.
bool ReadFrame(http::ClientResponse& resp, std::string& pending, double* delay_ms) {
  char buf[4096];
  for (;;) {
    size_t end = pending.find("\n\n");
    if (end != std::string::npos) {
      const long long ns = std::stoll(pending.substr(6, end - 6));
      pending.erase(0, end + 2);
      const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
      *delay_ms = static_cast<double>(now - ns) / 1e6;
      return true;
    }
    auto n = resp.body().Read(buf, sizeof buf);
    if (!n || *n == 0) return false;
    pending.append(buf, *n);
  }
}

void Forwarding(servedhost::testing::TestHost& th, int rounds) {
  Stub stub;
  Serving svc = Serve([&](http::ResponseWriter& w, http::Request& r) { stub.Handle(w, r); });
  const std::string svc_url = fmt::format("http://127.0.0.1:{}", svc.port);
  if (!th.host->SetServicePeer(svc_url, kSecret, "0123456789abcdef")) std::exit(1);
  http::Client client;
  auto get = [&](bool through, const std::string& path) {
    http::ClientRequest req;
    if (through) {
      req.url = fmt::format("http://127.0.0.1:{}{}", th.port, path);
      req.header.Set("Host", th.public_host);
    } else {
      req.url = svc_url + "/v1/route" + path;
    }
    return client.Do(req);
  };
  std::vector<double> ours, floor;
  for (int i = 0; i < rounds; ++i) {
    for (int side = 0; side < 2; ++side) {
      const bool mine = (side == 0) == (i % 2 == 0);
      auto t0 = Steady::now();
      auto resp = get(mine, "/_/sync/data");
      if (!resp || (*resp)->status != 200) std::exit(1);
      auto body = (*resp)->ReadBody();
      if (!body || body->size() != stub.big.size()) std::exit(1);
      (mine ? ours : floor).push_back(Ms(Steady::now() - t0));
    }
  }
  Line("GET 100 KiB", ours, floor, "2", true);

  // Both streams open at once; each round asks one frame of each in turn
  // and waits for it.
  auto through = get(true, "/_/live-sync/stream?s=0");
  auto straight = get(false, "/_/live-sync/stream?s=1");
  if (!through || !straight) std::exit(1);
  std::string p1, p2;
  std::vector<double> d1, d2;
  for (int i = 0; i < rounds; ++i) {
    for (int side = 0; side < 2; ++side) {
      const bool mine = (side == 0) == (i % 2 == 0);
      stub.Ask(mine ? 0 : 1);
      double d = 0;
      if (!ReadFrame(mine ? **through : **straight, mine ? p1 : p2, &d)) std::exit(1);
      (mine ? d1 : d2).push_back(d);
    }
  }
  stub.Stop();
  through->reset();
  straight->reset();
  (void)svc.server->Shutdown(Steady::now() + std::chrono::seconds(2));
  Line("event stream frame", d1, d2, "2", true);
}

}  // namespace

// With "commit N": only the commits, N rounds (for profiling them).
int main(int argc, char** argv) {
  const bool commits_only = argc == 3 && std::string(argv[1]) == "commit";
  const int commit_rounds = commits_only ? std::atoi(argv[2]) : 100;
  // The program keeps large freed buffers (core/program/entry/entry.cc); so does
  // the host measured here.
  base::KeepLargeBuffers();
  auto dir = base::MakeTempDir("fw-bench-service-link-");
  if (!dir) return 1;
  std::printf("folder %s, load %s\n", dir->c_str(), fernwick::bench::LoadAverages().c_str());
  {
    servedhost::testing::TestHost th(*dir, {.service = true});
    if (!th.error.empty()) {
      std::fprintf(stderr, "%s\n", th.error.c_str());
      return 1;
    }
    // The commits are measured on the core's own (the service detached):
    // an attached link without a peer refuses every page write.
    th.host->DetachService(true);
    Commits(th, *dir, commit_rounds, /*curl=*/false);
    Commits(th, *dir, commit_rounds, /*curl=*/true);
    th.host->DetachService(false);
    if (!commits_only) Forwarding(th, 300);
  }
  (void)base::RemoveAll(*dir);
  return 0;
}
