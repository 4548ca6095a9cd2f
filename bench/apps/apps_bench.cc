// A page's meta request, which also decides what the page offers about
// apps (install, open, nothing) and so looks the document up among the
// installed apps, in a core with 200 installed apps (each with its
// document and desktop entry on disk) against a core with none. Both cores
// run side by side (fernwick --no-tray in fresh folders) and serve the same
// 20 KiB page that is no app's; its token comes from the page as served.
//
// Each round takes a first meta request of each on a new connection and
// then REPS warm requests on one keep-alive connection each, the two taking
// turns; rounds alternate which goes first. Prints p50 and p99 of each,
// the ratio of the medians per round with the load (goal: 200 apps within
// 1.3x of none), its median and spread.
//
//   bench_apps [ROUNDS [REPS]]   default 7 rounds of 400 requests
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "bench/common/loopback_bench.h"
#include "lib/base/process.h"

namespace fs = std::filesystem;
using namespace fernwick::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kApps = 200;
constexpr size_t kPage = 20 * 1024;
constexpr char kLoad[] = "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: none\r\n";
constexpr char kFetch[] = "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n";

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

// An app page with a page id of its own, as installed apps' documents have.
std::string AppPage(int i) {
  std::string page = CounterPage(kPage, i);
  return page.replace(page.find("<html>"), 6, fmt::format("<html documentid=\"app-{:04d}\">", i));
}

struct Core {
  std::string root, home, base, opened;
  int port = 0;
  std::optional<base::Process> proc;
  std::map<std::string, std::string> env;

  explicit Core(int apps) {
    char tmpl[] = "/tmp/fernwick-bench-apps-XXXXXX";
    root = ::mkdtemp(tmpl);
    home = root + "/home";
    base = root + "/cfg";
    opened = root + "/opened.log";
    fs::create_directories(home + "/notes");
    fs::create_directories(home + "/apps");
    fs::create_directories(base + "/fernwick/apps");
    fs::create_directories(root + "/bin");
    const std::string entries = home + "/.local/share/applications";
    fs::create_directories(entries);
    std::ofstream(home + "/notes/plain.html") << AppPage(9999);
    std::string records;
    for (int i = 0; i < apps; ++i) {
      const std::string id = fmt::format("{:016x}", 0xa000000000000000ULL + i);
      const std::string doc = fmt::format("{}/apps/app{:03d}.html", home, i);
      std::ofstream(doc) << AppPage(i);
      const std::string entry = entries + "/fernwick-pageapp-" + id + ".desktop";
      std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=App " << i << "\nX-Fernwick-InstallID=" << id
                           << "\nX-Fernwick-BundleID=fernwick-pageapp-" << id << "\n";
      if (!records.empty()) records += ",";
      records += fmt::format(
          R"({{"id":"{}","name":"App {:03d}","documentPath":"{}","documentId":"app-{:04d}","launcherPath":"{}",)"
          R"("bundleId":"fernwick-pageapp-{}","installedAt":"2026-01-02T03:04:05Z","owner":"yours"}})",
          id, i, doc, i, entry, id);
    }
    std::ofstream(base + "/fernwick/apps/installed-v2.json")
        << R"({"version":2,"minReader":2,"apps":[)" << records << "]}";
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
  // The address the core gives the plain page when it is handed over.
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
};

// Reads one answer sent in chunks or with a length: status and body.
std::pair<int, std::string> ReadAny(int fd) {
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

struct Target {
  std::string host, page, meta;
};

// The page's host and path, and its meta path with the token the page was
// served with; empty meta when the page did not load.
Target Find(Core& core) {
  const std::string url = core.OpenPlain();
  if (url.empty()) return {};
  auto at = url.find("//") + 2;
  auto slash = url.find('/', at);
  Target t{url.substr(at, slash - at), url.substr(slash), ""};
  LoopbackClient c(core.port);
  c.Send("GET " + t.page + " HTTP/1.1\r\nHost: " + t.host + "\r\n" + kLoad + "\r\n");
  auto [status, body] = ReadAny(c.fd());
  auto tok = body.find("savetoken=\"");
  if (status != 200 || tok == std::string::npos) {
    fmt::print(stderr, "http://{}{}: {}\n{}\n", t.host, t.page, status, body.substr(0, 400));
    return t;
  }
  tok += 11;
  t.meta = "/_/meta/" + body.substr(tok, body.find('"', tok) - tok);
  return t;
}

// Milliseconds of one meta request; negative when it failed.
double Meta(LoopbackClient& c, const Target& t) {
  auto t0 = Clock::now();
  c.Send("GET " + t.meta + " HTTP/1.1\r\nHost: " + t.host + "\r\n" + kFetch + "Referer: http://" + t.host + t.page +
         "\r\n\r\n");
  auto [status, body] = ReadAny(c.fd());
  double ms = Ms(Clock::now() - t0);
  if (status != 200 || body.find("\"etag\"") == std::string::npos) {
    fmt::print(stderr, "http://{}{}: {}\n{}\n", t.host, t.meta, status, body.substr(0, 400));
    return -1;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int reps = argc > 2 ? std::max(10, std::atoi(argv[2])) : 400;
  Core many(kApps), none(0);
  if (!many.Start() || !none.Start()) {
    fmt::print(stderr, "a core did not start\n");
    return 1;
  }
  const Target tm = Find(many), tn = Find(none);
  if (tm.meta.empty() || tn.meta.empty()) {
    fmt::print(stderr, "the page's meta address is missing: the peer cannot run\n");
    return 1;
  }
  std::vector<double> ratios, many_all, none_all, many_cold, none_cold;
  for (int r = 0; r < rounds; ++r) {
    const bool many_first = r % 2 == 0;
    {
      LoopbackClient fm(many.port), fn(none.port);
      double a = many_first ? Meta(fm, tm) : Meta(fn, tn);
      double b = many_first ? Meta(fn, tn) : Meta(fm, tm);
      many_cold.push_back(many_first ? a : b);
      none_cold.push_back(many_first ? b : a);
    }
    LoopbackClient cm(many.port), cn(none.port);
    std::vector<double> tmv, tnv;
    for (int i = 0; i < reps; ++i) {
      double x = many_first ? Meta(cm, tm) : Meta(cn, tn);
      double y = many_first ? Meta(cn, tn) : Meta(cm, tm);
      double m = many_first ? x : y, n = many_first ? y : x;
      if (m < 0 || n < 0) {
        fmt::print(stderr, "a meta request failed\n");
        return 1;
      }
      tmv.push_back(m);
      tnv.push_back(n);
    }
    ratios.push_back(Percentile(tmv, 0.5) / Percentile(tnv, 0.5));
    many_all.insert(many_all.end(), tmv.begin(), tmv.end());
    none_all.insert(none_all.end(), tnv.begin(), tnv.end());
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    fmt::print("round {}: {} apps p50 {:.3f} ms p99 {:.3f} ms, no apps p50 {:.3f} ms p99 {:.3f} ms, ratio {:.3f} (load {})\n",
               r + 1, kApps, Percentile(tmv, 0.5), Percentile(tmv, 0.99), Percentile(tnv, 0.5),
               Percentile(tnv, 0.99), ratios.back(), load);
  }
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  fmt::print("GET /_/meta/<token> of a 20 KiB page, {} rounds of {} (load {}):\n", rounds, reps, load);
  fmt::print("  {} apps: p50 {:.3f} ms, p99 {:.3f} ms; first request p50 {:.3f} ms\n", kApps,
             Percentile(many_all, 0.5), Percentile(many_all, 0.99), Percentile(many_cold, 0.5));
  fmt::print("  no apps:  p50 {:.3f} ms, p99 {:.3f} ms; first request p50 {:.3f} ms\n", Percentile(none_all, 0.5),
             Percentile(none_all, 0.99), Percentile(none_cold, 0.5));
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  fmt::print("  ratio 200 apps/none: median {:.3f}, spread {:.3f}..{:.3f} (goal at most 1.3: {})\n", median,
             ratios.front(), ratios.back(), median <= 1.3 ? "met" : "missed");
  return 0;
}
