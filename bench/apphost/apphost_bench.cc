// Time from the start of the core program to its accepted READY line, two
// ways in the same run and on the same machine, taking turns at going first:
//   supervised: HostProcess::start on a run loop of the real clock, until
//               the first outcome is running;
//   by hand:    spawn fernwick --shell-stdin, write the bootstrap line,
//               blocking read of standard output until the READY line.
// Each start gets fresh folders and a free port; each core is then ended by
// closing its standard input. Prints the medians, spreads, their ratio
// (goal: supervised within 1.2x of by hand) and the machine's load.
//
//   bench_apphost [STARTS]   default 20
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "app/hostclient/bootstrap.h"
#include "app/hostclient/host_process.h"
#include "lib/base/process.h"
#include "lib/http/listener.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace fernwick::app;

namespace {

struct Folders {
  std::string root;
  Folders() {
    char tmpl[] = "/tmp/fernwick-bench-apphost-XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root + "/home");
    fs::create_directories(root + "/cfg/fernwick");
    auto l = http::ListenTCP("127.0.0.1", 0);
    const int port = l ? http::ListenerPort(**l) : 0;
    std::ofstream(root + "/cfg/fernwick/config.json") << fmt::format(R"({{"startOnLogin":false,"port":{}}})", port);
  }
  ~Folders() { fs::remove_all(root); }
  std::map<std::string, std::string> Env() const {
    const char* path = std::getenv("PATH");
    return {{"HOME", root + "/home"},
            {"FERNWICK_CONFIG_BASE", root + "/cfg"},
            {"XDG_DATA_HOME", root + "/home/.local/share"},
            {"PATH", path ? path : "/usr/bin:/bin"}};
  }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Supervised: milliseconds to running, or a negative number on failure.
double Supervised() {
  Folders f;
  loop::Loop loop(base::SystemClock());
  hostclient::HostProcess host(loop, hostclient::HostLaunch(FERNWICK_BIN, f.Env()));
  std::optional<hostclient::HostState> first;
  const auto t0 = Clock::now();
  host.start([&](const hostclient::HostState& s) { first = s; });
  loop.RunUntil([&] { return first.has_value(); }, std::chrono::seconds(60));
  const double ms = Ms(Clock::now() - t0);
  if (!first || first->kind != hostclient::HostState::Case::running) {
    fmt::print(stderr, "supervised start failed: {}\n{}\n", first ? first->Describe() : "no outcome", host.stderrTail());
    return -1;
  }
  std::optional<bool> stopped;
  host.stop(10, [&](bool r) { stopped = r; });
  loop.RunUntil([&] { return stopped.has_value(); }, std::chrono::seconds(30));
  return ms;
}

// By hand: milliseconds to the READY line, or a negative number on failure.
double ByHand() {
  Folders f;
  auto env = f.Env();
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env.try_emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  base::ProcessOptions o;
  o.argv = {FERNWICK_BIN, "--shell-stdin"};
  o.env = env;
  o.in = base::Stdio::kPipe;
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kNull;
  const auto t0 = Clock::now();
  auto secret = hostclient::RandomSecret();
  auto p = base::Process::Start(o);
  if (!p || !secret) return -1;
  (void)p->WriteStdin(hostclient::BootstrapText(*secret));
  std::string out;
  char buf[4096];
  bool ready = false;
  while (!ready) {
    ssize_t n = ::read(p->stdout_fd(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    ready = hostclient::BootstrapLine(out).has_value() && out.find('\n') != std::string::npos;
  }
  const double ms = Ms(Clock::now() - t0);
  p->CloseStdin();
  (void)p->WaitFor(std::chrono::seconds(30));
  return ready && out.starts_with("READY ") ? ms : -1;
}

struct Figures {
  double median, best, worst;
};

Figures Summarize(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::vector<double> supervised, byHand;
  for (int i = 0; i < starts; ++i) {
    // Which goes first alternates, so neither always follows the other's shutdown.
    double a, b;
    if (i % 2 == 0) {
      a = ByHand();
      b = Supervised();
    } else {
      b = Supervised();
      a = ByHand();
    }
    if (a < 0 || b < 0) return 1;
    byHand.push_back(a);
    supervised.push_back(b);
  }
  const std::string load = fernwick::bench::LoadAverages();
  const Figures s = Summarize(supervised), h = Summarize(byHand);
  const double ratio = s.median / h.median;
  fmt::print("core start to READY, {} starts each (load {}):\n", starts, load);
  fmt::print("  supervised (HostProcess): median {:.1f} ms, best {:.1f} ms, worst {:.1f} ms\n", s.median, s.best,
             s.worst);
  fmt::print("  by hand:                  median {:.1f} ms, best {:.1f} ms, worst {:.1f} ms\n", h.median, h.best,
             h.worst);
  fmt::print("  ratio {:.3f} (goal at most 1.2: {})\n", ratio, ratio <= 1.2 ? "met" : "missed");
  return 0;
}
