// The live side of served folders.
//
// 1. Relays of a 100 KiB page at 10 a second to 100 and 500 open streams of
//    one page: the time from the relay's POST until the last stream has the
//    frame's last byte, against writing the same frame bytes to as many
//    loopback sockets and waiting for the same last byte (goal: p99 within
//    3x at 100 streams).
// 2. The same at 100 streams with one more stream that never reads (as a
//    stopped tab: its socket buffers fill), and a save of a 100 KiB page in
//    another folder timed after each relay: the others' p99 and the save's
//    against the run without it (goal: within 1.5x).
// 3. One watcher listing of a folder of 10,000 unchanged files in 100
//    folders against a plain walk that lists and lstats the same entries
//    (goal: within 2x).
// Prints p50 and p99 (or medians), the same-run ratios and the load.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/frame_readers.h"
#include "bench/common/load.h"
#include "bench/common/loopback_bench.h"
#include "core/served/host/test_host.h"
#include "core/served/watch/root_watcher.h"
#include "lib/base/file_util.h"
#include "core/served/commits/commit_host.h"

namespace fernwick::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Opens a stream of a.html and reads past its opening.
int OpenStream(int port, const std::string& host) {
  int fd = ConnectLoopback(port);
  WriteAll(fd, "GET /_/live-sync/stream?document-url=/a.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  std::string head;
  char c;
  while (!head.ends_with(": connected\n\n")) {
    if (::read(fd, &c, 1) != 1) break;
    head += c;
  }
  return fd;
}

struct Figures {
  std::vector<double> relay, peer, save;
};

Figures Run(int streams, int rounds, bool stuck) {
  Figures out;
  base::ScopedTempDir tmp("fw-served-live-bench-");
  (void)base::MkdirAll(tmp.Sub("site"), 0700);
  (void)base::MkdirAll(tmp.Sub("other"), 0700);
  (void)base::WriteFile(tmp.Sub("site/a.html"), CounterPage(1024, 0), 0644);
  (void)base::WriteFile(tmp.Sub("other/b.html"), CounterPage(100 << 10, 0), 0644);
  servedhost::testing::TestHost host(tmp.Sub("site"));
  if (!host.error.empty()) {
    std::fprintf(stderr, "bench served_live: %s\n", host.error.c_str());
    return out;
  }
  (void)host.host->AddRoot({"r2", tmp.Sub("other"), "other.fernwick.localhost:" + std::to_string(host.port)});
  auto other = host.host->Commits("r2");

  auto readers = std::make_unique<FrameReaders>();
  for (int i = 0; i < streams; ++i) readers->Add(OpenStream(host.port, host.public_host));
  int stuck_fd = -1;
  if (stuck) {
    stuck_fd = ConnectLoopback(host.port);
    int small = 4096;
    ::setsockopt(stuck_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    WriteAll(stuck_fd, "GET /_/live-sync/stream?document-url=/a.html HTTP/1.1\r\nHost: " + host.public_host + "\r\n\r\n");
  }
  // The peer: as many accepted loopback sockets.
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t alen = sizeof a;
  ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(lfd, 1024);
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &alen);
  auto peers = std::make_unique<FrameReaders>();
  std::vector<int> writers;
  for (int i = 0; i < streams; ++i) {
    peers->Add(ConnectLoopback(ntohs(a.sin_port)));
    writers.push_back(::accept(lfd, nullptr, nullptr));
  }

  LoopbackClient client(host.port);
  const std::string doc_url = "http://" + host.public_host + "/a.html";
  auto next = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(100);  // 10 relays a second
    const std::string page = CounterPage(100 << 10, r);
    const std::string sender = "r" + std::to_string(r);
    const std::string body = "{\"snapshot\":" + JSONQuote(page) + ",\"sender\":\"" + sender + "\"}";
    readers->Arm(r);
    auto t0 = Clock::now();
    int status = client
                     .Do("POST", host.public_host, "/_/sync",
                         "Sec-Fetch-Site: same-origin\r\nContent-Type: application/json\r\nDocument-URL: " + doc_url +
                             "\r\n",
                         body)
                     .first;
    if (status != 200) {
      std::fprintf(stderr, "relay %d answered %d\n", r, status);
      break;
    }
    if (!readers->Wait(std::chrono::seconds(30))) {
      std::fprintf(stderr, "relay %d did not reach every stream\n", r);
      break;
    }
    out.relay.push_back(Ms(Clock::now() - t0));

    const std::string frame = "data: {\"html\":" + JSONQuote(page) + ",\"sender\":\"" + sender + "\",\"seq\":" +
                              std::to_string(1000 + r) + "}\n\n";
    peers->Arm(r);
    auto p0 = Clock::now();
    for (int fd : writers) WriteAll(fd, frame);
    peers->Wait(std::chrono::seconds(30));
    out.peer.push_back(Ms(Clock::now() - p0));

    commits::CommitRequest save;
    save.Kind = "browser-save";
    save.Name = "b.html";
    save.Bytes = CounterPage(100 << 10, r + 1);
    auto s0 = Clock::now();
    auto res = other->Commit(&save);
    if (!res) std::fprintf(stderr, "save %d: %s\n", r, res.error().message().c_str());
    out.save.push_back(Ms(Clock::now() - s0));
  }
  for (int fd : writers) ::close(fd);
  ::close(lfd);
  if (stuck_fd >= 0) ::close(stuck_fd);
  peers.reset();
  readers.reset();
  return out;
}

void Row(const char* name, const std::vector<double>& ours, const std::vector<double>& peer, const char* goal) {
  const double o50 = Percentile(ours, 0.5), o99 = Percentile(ours, 0.99);
  const double p50 = Percentile(peer, 0.5), p99 = Percentile(peer, 0.99);
  std::printf("%-44s p50 %8.2f ms  p99 %8.2f ms | %-22s p50 %8.2f ms  p99 %8.2f ms | ratio p50 %.2fx  p99 %.2fx %s\n",
              name, o50, o99, "peer", p50, p99, o50 / p50, o99 / p99, goal);
}

// A plain walk: every entry listed and lstat'ed, hidden ones skipped.
size_t PlainWalk(const std::string& dir) {
  size_t n = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string p = dir + "/" + e->d_name;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    n++;
    if (S_ISDIR(st.st_mode)) n += PlainWalk(p);
  }
  ::closedir(d);
  return n;
}

void WatcherTick() {
  base::ScopedTempDir tmp("fw-served-watch-bench-");
  for (int d = 0; d < 100; d++) {
    const std::string dir = tmp.Sub("site/d" + std::to_string(d));
    (void)base::MkdirAll(dir, 0700);
    for (int f = 0; f < 100; f++) (void)base::WriteFile(dir + "/f" + std::to_string(f) + ".html", "x", 0644);
  }
  servedwatch::RootWatcher w("r1", tmp.Sub("site"), {});
  w.Prime();
  std::vector<double> ticks, walks;
  for (int i = 0; i < 31; i++) {
    auto t0 = Clock::now();
    w.Examine(i * 1000);
    ticks.push_back(Ms(Clock::now() - t0));
    auto w0 = Clock::now();
    size_t n = PlainWalk(tmp.Sub("site"));
    walks.push_back(Ms(Clock::now() - w0));
    if (n != 10100) std::fprintf(stderr, "walk saw %zu entries\n", n);
  }
  const double t = Percentile(ticks, 0.5), p = Percentile(walks, 0.5);
  std::printf("watcher tick, 10,000 files in 100 folders: median %.2f ms (%.2f-%.2f) | plain lstat walk: median %.2f ms "
              "(%.2f-%.2f) | ratio %.2fx (goal <= 2x)\n",
              t, Percentile(ticks, 0), Percentile(ticks, 1), p, Percentile(walks, 0), Percentile(walks, 1), t / p);
}

}  // namespace
}  // namespace fernwick::bench

int main(int argc, char** argv) {
  using namespace fernwick::bench;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  std::printf("served live bench: %d relays per run, %u cores, load %s\n", rounds,
              std::thread::hardware_concurrency(), LoadAverages().c_str());
  for (int streams : {100, 500}) {
    Figures f = Run(streams, rounds, false);
    if (f.relay.empty()) continue;
    char name[96];
    std::snprintf(name, sizeof name, "relay 100 KiB at 10/s to %d streams", streams);
    Row(name, f.relay, f.peer, streams == 100 ? "(goal p99 <= 3x)" : "");
  }
  // Runs with and without the stuck stream take turns; the median of each
  // side's p99 counts, since the machine may be busy with other work.
  std::vector<double> calm_relay, stuck_relay, calm_save, stuck_save;
  for (int turn = 0; turn < 3; turn++) {
    Figures calm = Run(100, rounds, false);
    Figures stuck = Run(100, rounds, true);
    if (calm.relay.empty() || stuck.relay.empty()) continue;
    calm_relay.push_back(Percentile(calm.relay, 0.99));
    stuck_relay.push_back(Percentile(stuck.relay, 0.99));
    calm_save.push_back(Percentile(calm.save, 0.99));
    stuck_save.push_back(Percentile(stuck.save, 0.99));
  }
  if (!calm_relay.empty()) {
    const double cr = Percentile(calm_relay, 0.5), sr = Percentile(stuck_relay, 0.5);
    const double cs = Percentile(calm_save, 0.5), ss = Percentile(stuck_save, 0.5);
    std::printf("one stream that never reads, 100 streams (median p99 of 3 alternating runs): relay %.2f ms vs %.2f ms "
                "without (%.2fx; runs %.0f-%.0f vs %.0f-%.0f); save in another folder %.2f ms vs %.2f ms (%.2fx) "
                "(goal <= 1.5x)\n",
                sr, cr, sr / cr, Percentile(stuck_relay, 0), Percentile(stuck_relay, 1), Percentile(calm_relay, 0),
                Percentile(calm_relay, 1), ss, cs, ss / cs);
  }
  WatcherTick();
  std::printf("load at the end %s\n", LoadAverages().c_str());
  return 0;
}
