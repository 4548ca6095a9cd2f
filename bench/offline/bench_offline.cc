// Offline copies against their peers, in one run: the copy route answering
// a 25 MiB copy (whole, and 10-byte ranges at the start, middle and end)
// against nginx serving the same bytes from a file, and storing 25 MiB
// (hash and place) against `sha256sum` plus `cp`. Rounds interleave the two
// sides; each round prints its ratio with /proc/loadavg, then the median
// and spread of p50 and p99. nginx or sha256sum missing: it fails.
//   bench_offline [rounds]    (FW_BENCH_ROUNDS, default 7)
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/common/load.h"
#include "core/program/offline_copies/handler.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/random_bytes.h"
#include "lib/http/client.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

using namespace fernwick;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kSize = 25 << 20;

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Pct {
  double p50, p99;
};
Pct Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

[[noreturn]] void Die(const std::string& why) {
  fmt::print(stderr, "bench offline: {}\n", why);
  std::exit(1);
}

std::string Which(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (base::Exists(std::string(dir) + name)) return std::string(dir) + name;
  }
  Die(name + " is missing: install it (scripts/setup --bench)");
}

int FreePort() {
  auto l = http::ListenTCP("127.0.0.1", 0);
  if (!l) Die("no port");
  int p = http::ListenerPort(**l);
  (*l)->Close();
  return p;
}

// Times n GETs of target (with range when set) on one kept connection.
std::vector<double> Gets(const http::Client& c, const std::string& url, const std::string& range, int n,
                         int64_t want, bool same_origin) {
  std::vector<double> ms;
  for (int i = 0; i < n; i++) {
    http::ClientRequest req;
    req.url = url;
    if (!range.empty()) req.header.Set("Range", range);
    if (same_origin) req.header.Set("Sec-Fetch-Site", "same-origin");
    auto t0 = Clock::now();
    auto res = c.Do(req);
    if (!res) Die("request failed: " + res.error().message());
    auto body = (*res)->ReadBody();
    if (!body || static_cast<int64_t>(body->size()) != want) Die("short answer from " + url);
    ms.push_back(Ms(t0));
  }
  return ms;
}

// The file read as a stream, as a page's body arrives.
class FileReader : public http::Reader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    ssize_t got = ::read(fd_, buf, n);
    if (got < 0) return base::FailErrno("read", errno);
    return static_cast<size_t>(got);
  }

 private:
  int fd_;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : (std::getenv("FW_BENCH_ROUNDS") ? std::atoi(std::getenv("FW_BENCH_ROUNDS")) : 7);
  const std::string nginx = Which("nginx");
  const std::string sha = Which("sha256sum");
  const std::string cp = Which("cp");
  auto tmp = base::MakeTempDir("fw-bench-offline-");
  if (!tmp) Die("no temporary folder");
  const std::string dir = *tmp;
  const std::string www = dir + "/www";
  (void)base::MkdirAll(www, 0755);
  (void)base::Chmod(dir, 0755);
  std::string body = base::RandomBytes(kSize);
  if (!base::WriteFile(www + "/file", body, 0644)) Die("cannot write the file");

  // Ours: the copy route over a store holding the same bytes.
  auto store = mirror::Store::Open(dir + "/store", mirror::DefaultLimits());
  if (!store) Die(store.error().message());
  const std::string url = "https://cdn.test/file.bin";
  if (!(*store)->Put("bench.localhost", url, "application/octet-stream", body, "page")) Die("store failed");
  mirror::Handler h;
  h.store = store->get();
  auto lis = http::ListenTCP("127.0.0.1", 0);
  if (!lis) Die("listen failed");
  const int ours_port = http::ListenerPort(**lis);
  http::ServerOptions so;
  so.handler = [&h](http::ResponseWriter& w, http::Request& r) { h.Serve(w, r, "bench.localhost"); };
  http::Server server(so);
  server.Serve(*lis);

  // nginx on the same bytes.
  const int nginx_port = FreePort();
  std::string conf = fmt::format(
      "{}worker_processes 1;\npid {}/nginx.pid;\nerror_log {}/error.log;\nevents {{ worker_connections 1024; }}\n"
      "http {{ access_log off; sendfile on; client_body_temp_path {}/b; proxy_temp_path {}/p; fastcgi_temp_path "
      "{}/f; uwsgi_temp_path {}/u; scgi_temp_path {}/s; default_type application/octet-stream;\n"
      "server {{ listen 127.0.0.1:{}; location / {{ root {}; }} }} }}\n",
      getuid() == 0 ? "user root;\n" : "", dir, dir, dir, dir, dir, dir, dir, nginx_port, www);
  (void)base::WriteFile(dir + "/nginx.conf", conf);
  base::ProcessOptions no;
  no.argv = {nginx, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"};
  auto started = base::Process::Start(no);
  if (!started) Die("nginx did not start: " + started.error().message());
  (void)started->Wait();
  for (int i = 0; i < 100 && !base::Exists(dir + "/nginx.pid"); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!base::Exists(dir + "/nginx.pid")) Die("nginx did not start");

  http::Client client;
  const std::string ours = fmt::format("http://127.0.0.1:{}/_/offline/copy?url=https%3A%2F%2Fcdn.test%2Ffile.bin", ours_port);
  const std::string theirs = fmt::format("http://127.0.0.1:{}/file", nginx_port);
  struct Load_ {
    std::string name, range;
    int64_t want;
    int n;
  } loads[] = {{"whole 25 MiB", "", kSize, 5},
               {"10 bytes at the start", "bytes=0-9", 10, 200},
               {"10 bytes in the middle", fmt::format("bytes={}-{}", kSize / 2, kSize / 2 + 9), 10, 200},
               {"10 bytes at the end", "bytes=-10", 10, 200}};
  for (const auto& l : loads) {
    (void)Gets(client, ours, l.range, 2, l.want, true);  // warm
    (void)Gets(client, theirs, l.range, 2, l.want, false);
    std::vector<double> r50, r99;
    for (int r = 0; r < rounds; r++) {
      Pct a, b;
      if (r % 2 == 0) {
        a = Of(Gets(client, ours, l.range, l.n, l.want, true));
        b = Of(Gets(client, theirs, l.range, l.n, l.want, false));
      } else {
        b = Of(Gets(client, theirs, l.range, l.n, l.want, false));
        a = Of(Gets(client, ours, l.range, l.n, l.want, true));
      }
      // The ratio is of throughput: nginx's time over ours (goal 0.8 or more).
      r50.push_back(b.p50 / a.p50);
      r99.push_back(b.p99 / a.p99);
      fmt::print("copy {:24} round {}: ours p50 {:.3f} ms p99 {:.3f} ms, nginx p50 {:.3f} ms p99 {:.3f} ms, "
                 "ratio {:.2f} (load {})\n",
                 l.name, r + 1, a.p50, a.p99, b.p50, b.p99, b.p50 / a.p50, fernwick::bench::LoadAverages());
    }
    std::sort(r50.begin(), r50.end());
    std::sort(r99.begin(), r99.end());
    fmt::print("copy {:24} ratio p50 median {:.2f} [{:.2f}..{:.2f}], p99 median {:.2f} (goal 0.8)\n", l.name,
               r50[r50.size() / 2], r50.front(), r50.back(), r99[r99.size() / 2]);
  }

  // Storing 25 MiB: PutStream from the file against sha256sum and cp.
  std::vector<double> ratios;
  for (int r = 0; r < rounds; r++) {
    auto ours_store = [&] {
      (void)(*store)->Clear();
      auto t0 = Clock::now();
      auto f = base::HeldFile::Open(www + "/file");
      if (!f) Die("open failed");
      FileReader in(f->fd());
      mirror::Entry e;
      e.Type = "application/octet-stream";
      e.Via = "page";
      if (!(*store)->PutStream("bench.localhost", url, e, in)) Die("store failed");
      return Ms(t0);
    };
    auto peer = [&] {
      (void)base::Remove(dir + "/copy");
      auto t0 = Clock::now();
      auto h1 = base::Run({sha, www + "/file"}, "", std::chrono::seconds(60));
      if (!h1 || !h1->status.ok()) Die("sha256sum failed");
      auto c1 = base::Run({cp, www + "/file", dir + "/copy"}, "", std::chrono::seconds(60));
      if (!c1 || !c1->status.ok()) Die("cp failed");
      return Ms(t0);
    };
    double a, b;
    if (r % 2 == 0) {
      a = ours_store();
      b = peer();
    } else {
      b = peer();
      a = ours_store();
    }
    ratios.push_back(b / a);
    fmt::print("store 25 MiB round {}: ours {:.1f} ms, sha256sum+cp {:.1f} ms, ratio {:.2f} (load {})\n", r + 1, a,
               b, b / a, fernwick::bench::LoadAverages());
  }
  std::sort(ratios.begin(), ratios.end());
  fmt::print("store 25 MiB ratio median {:.2f} [{:.2f}..{:.2f}] (goal 1.2)\n", ratios[ratios.size() / 2],
             ratios.front(), ratios.back());

  if (auto pid = base::ReadFile(dir + "/nginx.pid")) ::kill(std::atoi(pid->c_str()), SIGTERM);
  server.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  (void)base::RemoveAll(dir);
  return 0;
}
