// Time from exec of the host to its first HTTP answer, as a person starting
// the program sees it, with an empty configuration and with 500 trusted
// folders. The clock starts before the process is made; a request sent as
// soon as the port accepts waits at the hold gate until start-up lets
// requests through, so the answer comes when the host is really serving.
// Each start gets fresh folders and a free port; the host is stopped with
// SIGTERM after each run. Prints the load beside each figure.
//
//   bench_host [FOLDERS [STARTS]]   one configuration only
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/bench_core.h"
#include "lib/base/process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One start; milliseconds until the first HTTP answer.
double OneStart(int folders) {
  char tmpl[] = "/tmp/fernwick-bench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  fs::create_directories(root + "/home");
  fs::create_directories(root + "/cfg/fernwick");
  int port = fernwick::bench::FreePort();
  std::string cfg = fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}", port);
  if (folders > 0) {
    cfg += ",\n  \"workspaceFolders\": [";
    for (int i = 0; i < folders; i++) {
      std::string dir = fmt::format("{}/home/site{}", root, i);
      fs::create_directories(dir);
      cfg += fmt::format("{}\n    {{\"id\": \"{:016x}\", \"path\": \"{}\"}}", i ? "," : "", i + 1, dir);
    }
    cfg += "\n  ]";
  }
  cfg += "\n}";
  std::ofstream(root + "/cfg/fernwick/config.json") << cfg;

  base::ProcessOptions o;
  o.argv = {FERNWICK_BIN, "--no-tray"};
  o.env = std::map<std::string, std::string>{
      {"HOME", root + "/home"}, {"FERNWICK_CONFIG_BASE", root + "/cfg"}, {"PATH", "/usr/bin:/bin"}};
  o.out = o.err = base::Stdio::kNull;
  auto start = Clock::now();
  auto p = base::Process::Start(o);
  if (!p) std::abort();
  while (!fernwick::bench::AnswersHTTP(port)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  (void)p->Signal(SIGTERM);
  (void)p->Wait();
  fs::remove_all(root);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> configs = {0, 500};
  int starts = 10;
  if (argc > 1) configs = {std::atoi(argv[1])};
  if (argc > 2) starts = std::max(1, std::atoi(argv[2]));
  for (int folders : configs) {
    const std::string load = fernwick::bench::LoadAverages();
    std::vector<double> runs;
    for (int i = 0; i < starts; i++) runs.push_back(OneStart(folders));
    std::sort(runs.begin(), runs.end());
    double median = runs[runs.size() / 2];
    int goal = folders ? 300 : 100;
    fmt::print("exec to the first HTTP answer, {:3} trusted folders (load {}): median {:.1f} ms, best {:.1f} ms, "
               "worst {:.1f} ms over {} starts (goal: under {} ms: {})\n",
               folders, load, median, runs.front(), runs.back(), starts, goal, median < goal ? "met" : "missed");
  }
}
