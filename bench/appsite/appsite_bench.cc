// Page loads of an installed app's document at the app's own address
// against page loads of a plain file of the same 100 KiB on its own site,
// both served by one running core (fernwick --no-tray in fresh folders).
// The plain file's address is the one the core opens for it when the file
// is handed over (an xdg-open stand-in records it).
//
// Each round takes the first load of each (cold: the app's site is built on
// that request) and then REPS warm loads on one keep-alive connection each,
// the two taking turns; rounds alternate which goes first. Prints p50 and
// p99 of each, the ratio of the medians per round (goal: app within 1.1x of
// the plain site), its median and spread, and the machine's load.
//
//   bench_appsite [ROUNDS [REPS]]   default 7 rounds of 400 loads
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>

#include <fmt/format.h>

#include "bench/common/loopback_bench.h"
#include "lib/base/process.h"

namespace fs = std::filesystem;
using namespace fernwick::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kID[] = "0123456789abcdef";
constexpr size_t kPage = 100 * 1024;
constexpr char kLoad[] = "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: none\r\n";

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

struct Core {
  std::string root, home, base, opened;
  int port = 0;
  std::optional<base::Process> proc;
  std::map<std::string, std::string> env;

  Core() {
    char tmpl[] = "/tmp/fernwick-bench-appsite-XXXXXX";
    root = ::mkdtemp(tmpl);
    home = root + "/home";
    base = root + "/cfg";
    opened = root + "/opened.log";
    fs::create_directories(home + "/notes");
    fs::create_directories(base + "/fernwick/apps");
    fs::create_directories(root + "/bin");
    fs::create_directories(home + "/.local/share/applications");
    const std::string page = CounterPage(kPage, 0);
    std::ofstream(home + "/notes/todo.html") << page;
    std::ofstream(home + "/notes/plain.html") << page;
    const std::string launcher = home + "/.local/share/applications/fernwick-pageapp-" + std::string(kID) + ".desktop";
    std::ofstream(launcher) << "[Desktop Entry]\nType=Application\nName=Todo\n";
    std::ofstream(base + "/fernwick/apps/installed-v2.json") << fmt::format(
        R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Todo","documentPath":"{}/notes/todo.html",)"
        R"("launcherPath":"{}","installedAt":"2026-01-02T03:04:05Z","owner":"yours"}}]}})",
        kID, home, launcher);
    port = FreePort();
    std::ofstream(base + "/fernwick/config.json") << fmt::format(R"({{"startOnLogin":false,"port":{}}})", port);
    std::ofstream(root + "/bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    fs::permissions(root + "/bin/xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env = {{"HOME", home},
           {"FERNWICK_CONFIG_BASE", base},
           {"XDG_DATA_HOME", home + "/.local/share"},
           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
           {"PATH", root + "/bin:" + (path ? path : "/usr/bin:/bin")}};
  }
  ~Core() {
    if (proc) {
      (void)proc->Signal(SIGTERM);
      (void)proc->WaitFor(std::chrono::seconds(20));
    }
    fs::remove_all(root);
  }
  bool Start() {
    base::ProcessOptions o;
    o.argv = {FERNWICK_BIN, "--no-tray"};
    o.env = env;
    o.in = base::Stdio::kNull;
    o.out = base::Stdio::kNull;
    o.err = base::Stdio::kNull;
    auto p = base::Process::Start(o);
    if (!p) return false;
    proc = std::move(*p);
    for (int i = 0; i < 400; ++i) {
      if (Slurp(base + "/fernwick/fernwick.log").find("waiting for signal") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The address the core gives a file handed over to it.
  std::string OpenPlain() {
    base::ProcessOptions o;
    o.argv = {FERNWICK_BIN, home + "/notes/plain.html"};
    o.env = env;
    o.in = o.out = o.err = base::Stdio::kNull;
    auto p = base::Process::Start(o);
    if (!p) return "";
    (void)p->Wait();
    for (int i = 0; i < 400; ++i) {
      std::string got = Slurp(opened);
      if (!got.empty()) return got.substr(0, got.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
  std::string Address() {
    std::string store = Slurp(base + "/fernwick/apps/installed-v2.json");
    auto at = store.find("\"address\": \"");
    if (at == std::string::npos) return "";
    at += 12;
    return store.substr(at, store.find('"', at) - at);
  }
};

struct Target {
  std::string host, path;
};

Target Split(const std::string& url) {
  auto at = url.find("//") + 2;
  auto slash = url.find('/', at);
  return {url.substr(at, slash - at), url.substr(slash)};
}

// Reads one answer whose body is sent in chunks or with a length: its
// status and body (status 0 when the connection ended first).
std::pair<int, std::string> ReadChunked(int fd) {
  std::string data, body;
  char buf[65536];
  size_t at = std::string::npos;
  auto more = [&] {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    return true;
  };
  while ((at = data.find("\r\n\r\n")) == std::string::npos) {
    if (!more()) return {0, ""};
  }
  const int status = std::stoi(data.substr(9, 3));
  const std::string head = data.substr(0, at);
  size_t pos = at + 4;
  if (auto cl = head.find("Content-Length: "); cl != std::string::npos) {
    const size_t want = pos + std::stoul(head.substr(cl + 16));
    while (data.size() < want) {
      if (!more()) return {0, ""};
    }
    return {status, data.substr(pos, want - pos)};
  }
  for (;;) {
    size_t eol;
    while ((eol = data.find("\r\n", pos)) == std::string::npos) {
      if (!more()) return {0, ""};
    }
    const size_t n = std::stoul(data.substr(pos, eol - pos), nullptr, 16);
    while (data.size() < eol + 2 + n + 2) {
      if (!more()) return {0, ""};
    }
    if (n == 0) return {status, body};
    body.append(data, eol + 2, n);
    pos = eol + 2 + n + 2;
  }
}

// Milliseconds of one page load; negative when it failed.
double Load(LoopbackClient& c, const Target& t) {
  auto t0 = Clock::now();
  c.Send("GET " + t.path + " HTTP/1.1\r\nHost: " + t.host + "\r\n" + kLoad + "\r\n");
  auto [status, body] = ReadChunked(c.fd());
  double ms = Ms(Clock::now() - t0);
  if (status != 200 || body.size() < kPage) {
    fmt::print(stderr, "http://{}{}: {} ({} bytes)\n{}\n", t.host, t.path, status, body.size(), body.substr(0, 400));
    return -1;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int reps = argc > 2 ? std::max(10, std::atoi(argv[2])) : 400;
  std::vector<double> ratios, app_all, plain_all, app_cold, plain_cold;
  for (int r = 0; r < rounds; ++r) {
    Core core;
    if (!core.Start()) {
      fmt::print(stderr, "the core did not start\n");
      return 1;
    }
    const std::string plain_url = core.OpenPlain();
    if (plain_url.empty()) {
      fmt::print(stderr, "the plain file's site is missing: the peer cannot run\n");
      return 1;
    }
    const Target plain = Split(plain_url);
    const Target app{fmt::format("{}.localhost:{}", core.Address(), core.port), "/notes/todo.html"};
    LoopbackClient ca(core.port), cp(core.port);
    const bool app_first = r % 2 == 0;
    double a0, p0;
    if (app_first) {
      a0 = Load(ca, app);
      p0 = Load(cp, plain);
    } else {
      p0 = Load(cp, plain);
      a0 = Load(ca, app);
    }
    if (a0 < 0 || p0 < 0) {
      fmt::print(stderr, "a first load failed (app {:.1f}, plain {:.1f})\n", a0, p0);
      return 1;
    }
    app_cold.push_back(a0);
    plain_cold.push_back(p0);
    std::vector<double> ta, tp;
    for (int i = 0; i < reps; ++i) {
      double x = app_first ? Load(ca, app) : Load(cp, plain);
      double y = app_first ? Load(cp, plain) : Load(ca, app);
      double a = app_first ? x : y, p = app_first ? y : x;
      if (a < 0 || p < 0) {
        fmt::print(stderr, "a load failed\n");
        return 1;
      }
      ta.push_back(a);
      tp.push_back(p);
    }
    ratios.push_back(Percentile(ta, 0.5) / Percentile(tp, 0.5));
    app_all.insert(app_all.end(), ta.begin(), ta.end());
    plain_all.insert(plain_all.end(), tp.begin(), tp.end());
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    fmt::print("round {}: app p50 {:.3f} ms p99 {:.3f} ms, plain p50 {:.3f} ms p99 {:.3f} ms, ratio {:.3f} (load {})\n",
               r + 1, Percentile(ta, 0.5), Percentile(ta, 0.99), Percentile(tp, 0.5), Percentile(tp, 0.99),
               ratios.back(), load);
  }
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  fmt::print("100 KiB page loads, {} rounds of {} (load {}):\n", rounds, reps, load);
  fmt::print("  app address: p50 {:.3f} ms, p99 {:.3f} ms; first load p50 {:.3f} ms\n", Percentile(app_all, 0.5),
             Percentile(app_all, 0.99), Percentile(app_cold, 0.5));
  fmt::print("  plain site:  p50 {:.3f} ms, p99 {:.3f} ms; first load p50 {:.3f} ms\n", Percentile(plain_all, 0.5),
             Percentile(plain_all, 0.99), Percentile(plain_cold, 0.5));
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  fmt::print("  ratio app/plain: median {:.3f}, spread {:.3f}..{:.3f} (goal at most 1.1: {})\n", median,
             ratios.front(), ratios.back(), median <= 1.1 ? "met" : "missed");
  return 0;
}
