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

#include "lib/base/process.h"
#include "lib/http/listener.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A loopback port that was free a moment ago.
int FreePort() {
  auto l = http::ListenTCP("127.0.0.1", 0);
  return l ? http::ListenerPort(**l) : 0;
}

// Sends one request; true once an HTTP answer began, false when the port
// did not accept the connection.
bool Answers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return false;
  }
  std::string req = fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
  bool ok = write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size());
  char buf[9];
  size_t got = 0;
  while (ok && got < sizeof buf) {
    ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == sizeof buf && std::string(buf, sizeof buf) == "HTTP/1.1 ";
}

// One start; milliseconds until the first HTTP answer.
double OneStart(int folders) {
  char tmpl[] = "/tmp/fernwick-bench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  fs::create_directories(root + "/home");
  fs::create_directories(root + "/cfg/fernwick");
  int port = FreePort();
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
  while (!Answers(port)) std::this_thread::sleep_for(std::chrono::microseconds(200));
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
    std::string load;
    std::ifstream("/proc/loadavg") >> load;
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
