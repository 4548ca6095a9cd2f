// Start-up with many trusted folders, as a person starting the program sees
// it: from the exec of the host to its first answer of a plain GET /, and
// to every trusted folder mounted (the host's line "Served folders mounted
// at start: N"), for 0, 50, 500 and 2,000 empty folders. Beside them, in
// the same rounds and on the same folders: the host's own start with
// trusted-folder serving off (FERNWICK_NO_TRUSTED_SERVING=1, its first
// answer: the floor of a start) and `ls -R` of the folders (the floor of
// looking at them), so the cost of mounting is printed as a ratio to both.
//
// The rounds are interleaved (every configuration and peer once per round),
// each start on fresh folders and a free port, ended with SIGTERM. The
// whole bench runs on 2 CPUs (sched_setaffinity, inherited by the children)
// unless told otherwise, since the goals are stated for 2 cores.
//
//   bench_start [ROUNDS [CPUS]]     defaults: 5 rounds, 2 CPUs (0: all)
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/bench_core.h"
#include "lib/base/process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int kSizes[] = {0, 50, 500, 2000};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A temporary home with n empty folders, all trusted in config.json.
struct Folders {
  std::string root;
  int port = 0;
  explicit Folders(int n) {
    char tmpl[] = "/tmp/fernwick-bench-start-XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root + "/home/sites");
    fs::create_directories(root + "/cfg/fernwick");
    port = fernwick::bench::FreePort();
    std::string cfg = fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}", port);
    if (n > 0) {
      cfg += ",\n  \"workspaceFolders\": [";
      for (int i = 0; i < n; i++) {
        std::string dir = fmt::format("{}/home/sites/site{}", root, i);
        fs::create_directories(dir);
        cfg += fmt::format("{}\n    {{\"id\": \"{:016x}\", \"path\": \"{}\"}}", i ? "," : "", i + 1, dir);
      }
      cfg += "\n  ]";
    }
    cfg += "\n}";
    std::ofstream(root + "/cfg/fernwick/config.json") << cfg;
  }
  ~Folders() { fs::remove_all(root); }
};

struct StartTimes {
  double first_answer = 0;  // ms from exec
  double all_mounted = 0;   // ms from exec; 0 with serving off
};

// One start of the host over fresh folders.
StartTimes OneStart(int n, bool serving) {
  Folders f(n);
  base::ProcessOptions o;
  o.argv = {FERNWICK_BIN, "--no-tray"};
  std::map<std::string, std::string> env = {{"HOME", f.root + "/home"},
                                            {"FERNWICK_CONFIG_BASE", f.root + "/cfg"},
                                            {"FERNWICK_NO_DEFAULT_PLAYGROUND", "1"},
                                            {"PATH", "/usr/bin:/bin"}};
  if (!serving) env["FERNWICK_NO_TRUSTED_SERVING"] = "1";
  o.env = env;
  o.out = base::Stdio::kNull;
  o.err = base::Stdio::kPipe;
  const std::string done = fmt::format("Served folders mounted at start: {}", n);
  const auto start = Clock::now();
  auto p = base::Process::Start(o);
  if (!p) {
    fmt::print(stderr, "bench_start: cannot start {}: {}\n", FERNWICK_BIN, p.error().message());
    std::exit(1);
  }
  // The host's lines are read as they come (a full pipe would hold it up);
  // the time of the line that ends the start is kept.
  std::atomic<int64_t> mounted_ns{0};
  std::thread reader([&] {
    std::string buf;
    char chunk[65536];
    for (;;) {
      ssize_t got = read(p->stderr_fd(), chunk, sizeof chunk);
      if (got <= 0) return;
      buf.append(chunk, static_cast<size_t>(got));
      if (mounted_ns.load() == 0 && buf.find(done) != std::string::npos) {
        mounted_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      }
      if (buf.size() > (1 << 20)) buf.erase(0, buf.size() - done.size());
    }
  });
  while (!fernwick::bench::AnswersHTTP(f.port)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  StartTimes t;
  t.first_answer = Ms(Clock::now() - start);
  if (serving) {
    const auto limit = Clock::now() + std::chrono::minutes(5);
    while (mounted_ns.load() == 0 && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(500));
    if (mounted_ns.load() == 0) {
      fmt::print(stderr, "bench_start: {} folders were not all mounted within 5 minutes\n", n);
      std::exit(1);
    }
    t.all_mounted = static_cast<double>(mounted_ns.load()) / 1e6;
  }
  (void)p->Signal(SIGTERM);
  (void)p->Wait();
  reader.join();
  return t;
}

// `ls -R` of n fresh folders; ms.
double ListAll(int n) {
  Folders f(n);
  base::ProcessOptions o;
  o.argv = {"ls", "-R", f.root + "/home/sites"};
  o.out = base::Stdio::kNull;
  o.err = base::Stdio::kNull;
  const auto start = Clock::now();
  auto p = base::Process::Start(o);
  if (!p) {
    fmt::print(stderr, "bench_start: the peer `ls -R` cannot run: {}\n", p.error().message());
    std::exit(1);
  }
  auto st = p->Wait();
  if (!st || st->code != 0) {
    fmt::print(stderr, "bench_start: the peer `ls -R` failed\n");
    std::exit(1);
  }
  return Ms(Clock::now() - start);
}

struct Figure {
  double median = 0, best = 0, worst = 0;
};
Figure Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}
std::string Show(const Figure& f) { return fmt::format("{:.1f} ms ({:.1f}-{:.1f})", f.median, f.best, f.worst); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  int cpus = argc > 2 ? std::atoi(argv[2]) : 2;
  if (cpus > 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < cpus; c++) CPU_SET(c, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) cpus = 0;
  }
  fmt::print("bench_start: {} rounds on {} CPU(s), load {} at the start\n", rounds,
             cpus > 0 ? std::to_string(cpus) : "all", fernwick::bench::LoadAverages());
  std::map<int, std::vector<double>> first, mounted, floor, ls;
  for (int r = 0; r < rounds; r++) {
    for (int n : kSizes) {
      StartTimes on = OneStart(n, true);
      first[n].push_back(on.first_answer);
      mounted[n].push_back(on.all_mounted);
      floor[n].push_back(OneStart(n, false).first_answer);
      ls[n].push_back(ListAll(n));
    }
  }
  std::map<int, double> mounted_median;
  for (int n : kSizes) {
    Figure fa = Of(first[n]), am = Of(mounted[n]), fl = Of(floor[n]), l = Of(ls[n]);
    mounted_median[n] = am.median;
    fmt::print(
        "{:5} folders: first answer {}, all mounted {}; serving off: first answer {}; ls -R {}; "
        "mounted / serving-off start {:.2f}, mounted / ls -R {:.1f}\n",
        n, Show(fa), Show(am), Show(fl), Show(l), am.median / fl.median, am.median / l.median);
  }
  // Per folder: the time to all mounted over the number of folders, and
  // the cost of each folder beyond those of the size before (which leaves
  // out what every start pays once).
  auto per = [&](int n) { return mounted_median[n] / n; };
  auto marginal = [&](int from, int to) { return (mounted_median[to] - mounted_median[from]) / (to - from); };
  fmt::print("per folder: {:.3f} ms at 50, {:.3f} ms at 500, {:.3f} ms at 2000; 2000/50 = {:.2f} (goal: within 1.5: {})\n",
             per(50), per(500), per(2000), per(2000) / per(50), per(2000) / per(50) <= 1.5 ? "met" : "missed");
  fmt::print("each further folder: {:.3f} ms from 50 to 500, {:.3f} ms from 500 to 2000 (ratio {:.2f})\n",
             marginal(50, 500), marginal(500, 2000), marginal(500, 2000) / marginal(50, 500));
  fmt::print("goals: first answer {:.1f} ms with 0 folders (under 100: {}), {:.1f} ms with 500 (under 300: {}); "
             "500 mounted in {:.1f} ms (under 2000 on 2 cores: {})\n",
             Of(first[0]).median, Of(first[0]).median < 100 ? "met" : "missed", Of(first[500]).median,
             Of(first[500]).median < 300 ? "met" : "missed", mounted_median[500],
             mounted_median[500] < 2000 ? "met" : "missed");
  fmt::print("load {} at the end; reproduce: build/main/bench/start/bench_start {} {}\n", fernwick::bench::LoadAverages(), rounds, cpus);
}
