// The window channel's throughput: frames from a window through the core's
// Server to the window's session and the session's answers back, against
// socat relaying the same bytes over a Unix socket (to cat and back).
// Two loads: one 24 MiB frame each way, and 10,000 small frames each way
// (written while the answers are read). Rounds interleave the two, each on a
// fresh connection; the median and spread of the ratio are printed with the
// machine's load.
//
//   build/main/bench/launcher/bench_launcher [--rounds N] [--load large|small]
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "core/apps/channel/server.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"

namespace fernwick::pageapps {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kID[] = "0123456789abcdef";
constexpr char kSecret[] = "bench-secret";

// Answers each call with a reply carrying its arguments back.
struct Echo : Session {
  SendFn send;
  void Frame(const pageapps::Frame& f) override {
    pageapps::Frame r;
    r.type = "reply";
    r.id = f.id;
    r.ok = true;
    r.value = f.args;
    send(r);
  }
  void Close() override {}
};

int Connect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  for (int i = 0; i < 500; i++) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  return -1;
}

bool WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until n line feeds came; false when the stream ended first.
bool ReadLines(int fd, size_t n) {
  std::vector<char> buf(1 << 20);
  size_t seen = 0;
  while (seen < n) {
    ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got <= 0) return false;
    seen += static_cast<size_t>(std::count(buf.data(), buf.data() + got, '\n'));
  }
  return true;
}

// Sends the frames while reading as many lines back; milliseconds.
double Exchange(int fd, const std::string& frames, size_t count) {
  auto t0 = Clock::now();
  std::thread writer([&] { WriteAll(fd, frames); });
  bool ok = ReadLines(fd, count);
  writer.join();
  if (!ok) {
    std::fprintf(stderr, "bench_launcher: the peer ended early\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Spread {
  double median, low, high;
};
Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

int Main(int argc, char** argv) {
  int rounds = 7;
  std::string only;
  for (int i = 1; i + 1 < argc; i++) {
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--load") only = argv[i + 1];
  }
  std::signal(SIGPIPE, SIG_IGN);
  auto socat = base::LookPath("socat");
  if (!socat) {
    std::fprintf(stderr, "bench_launcher: socat is missing (scripts/setup --bench installs it)\n");
    return 1;
  }
  std::string dir = *base::MakeTempDir("bench-launcher-");

  Server server;
  server.lookup = [](const std::string& id) -> std::optional<Record> {
    Record r;
    r.id = id;
    r.name = "Bench";
    r.loader = 1;
    return r;
  };
  server.resolve = [](const Record&) {
    Launch l;
    l.type = "launch";
    l.url = "http://bench.localhost:1/";
    return l;
  };
  server.bridge = [](const Record&, int64_t, SendFn send) {
    auto e = std::make_shared<Echo>();
    e->send = std::move(send);
    return e;
  };
  server.ExpectChild(kID, kSecret);
  std::string hello = fmt::format(R"({{"type":"hello","v":3,"id":"{}","secret":"{}"}})" "\n", kID, kSecret);

  std::string big_head = R"({"type":"call","id":"1.a","args":")";
  std::string big = big_head + std::string(kMaxFrame - big_head.size() - 3, 'x') + "\"}\n";
  std::string small;
  for (int i = 0; i < 10000; i++) small += fmt::format(R"({{"type":"call","id":"1.{}","args":{{"n":{},"s":"abcdefgh"}}}})" "\n", i, i);

  struct Load_ {
    const char* key;
    const char* name;
    const std::string* frames;
    size_t count;
  } loads[] = {{"large", "one 24 MiB frame each way", &big, 1}, {"small", "10,000 small frames each way", &small, 10000}};

  for (const auto& load : loads) {
    if (!only.empty() && only != load.key) continue;
    std::vector<double> ours, peer, ratio;
    for (int r = 0; r < rounds; r++) {
      // Ours: a window connection through the Server.
      int sv[2];
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
      server.Accepted(sv[0]);
      WriteAll(sv[1], hello);
      ReadLines(sv[1], 1);
      double a = Exchange(sv[1], *load.frames, load.count);
      ::close(sv[1]);
      // The peer: socat relaying the bytes to cat and back.
      std::string path = base::filepath::Join(dir, fmt::format("s{}", r));
      base::ProcessOptions opts;
      opts.argv = {*socat, "UNIX-LISTEN:" + path, "EXEC:cat"};
      opts.out = base::Stdio::kNull;
      opts.err = base::Stdio::kNull;
      auto proc = base::Process::Start(opts);
      if (!proc) {
        std::fprintf(stderr, "bench_launcher: cannot start socat\n");
        return 1;
      }
      int fd = Connect(path);
      if (fd < 0) {
        std::fprintf(stderr, "bench_launcher: socat does not listen\n");
        return 1;
      }
      double b = Exchange(fd, *load.frames, load.count);
      ::close(fd);
      (void)proc->Wait();
      ours.push_back(a);
      peer.push_back(b);
      ratio.push_back(a / b);
    }
    auto o = Of(ours), p = Of(peer), q = Of(ratio);
    std::printf("%s: Server %.1f ms (%.1f..%.1f), socat %.1f ms (%.1f..%.1f), ratio %.2fx (%.2f..%.2f); load %s\n",
                load.name, o.median, o.low, o.high, p.median, p.low, p.high, q.median, q.low, q.high, fernwick::bench::LoadAverages().c_str());
  }
  server.Stop();
  (void)base::RemoveAll(dir);
  return 0;
}

}  // namespace
}  // namespace fernwick::pageapps

int main(int argc, char** argv) { return fernwick::pageapps::Main(argc, argv); }
