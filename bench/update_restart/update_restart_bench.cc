// Restart-into-update benchmark: from the request to restart into a staged
// 2.4.0 (update-now, which starts the same apply operation as the shell's
// update.start) to the first answer of the new version on the core's port,
// against a stop of 2.3.0, a copy of 2.4.0 over it and a start by hand, in
// the same run. Several interleaved rounds in a folder of their own (an
// install under ~/.local/lib/fernwick); prints p50 and spread of each, the
// ratio against the goal (1.5x) and the load.
//
//   bench_update_restart [rounds]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/bench_core.h"
#include "bench/common/interleaved.h"
#include "core/updates/feed/waiting.h"
#include "core/updates/state/state.h"
#include "lib/base/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using fernwick::bench::FreePort;
using fernwick::bench::LoadAverages;
using fernwick::bench::Slurp;
constexpr double kGoal = 1.5;

// Whether something answers an HTTP request on the port.
bool Answers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
    char buf[64];
    ok = ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0;
  }
  ::close(fd);
  return ok;
}

struct Ground {
  std::string root, home, config, lib, install, updates;
  int port = 0;
  std::map<std::string, std::string> env;

  Ground() {
    char tmpl[] = "/tmp/fernwick-restart-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    home = root + "/home";
    config = root + "/cfg/fernwick";
    lib = home + "/.local/lib/fernwick";
    install = lib + "/fernwick";
    updates = config + "/updates";
    fs::create_directories(config);
    fs::create_directories(lib);
    fs::create_directories(root + "/bin");
    std::ofstream(root + "/bin/xdg-open") << "#!/bin/sh\nexit 0\n";
    fs::permissions(root + "/bin/xdg-open", fs::perms::owner_all);
    port = FreePort();
    std::ofstream(config + "/config.json") << fmt::format("{{\"startOnLogin\": false, \"port\": {}}}", port);
    const char* path = std::getenv("PATH");
    env = {{"HOME", home},
           {"FERNWICK_CONFIG_BASE", root + "/cfg"},
           {"XDG_DATA_HOME", home + "/.local/share"},
           {"PATH", root + "/bin:" + std::string(path ? path : "/usr/bin:/bin")},
           {"NO_AT_BRIDGE", "1"},
           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  }
  ~Ground() { fs::remove_all(root); }

  // Copies program to at; synced, as the updater stages what it
  // downloaded, when `synced`.
  void Put(const std::string& program, const std::string& at, bool synced = false) {
    fs::copy_file(program, at + ".copy", fs::copy_options::overwrite_existing);
    fs::permissions(at + ".copy", static_cast<fs::perms>(0755));
    if (synced) {
      int fd = ::open((at + ".copy").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0) {
        std::fprintf(stderr, "cannot sync %s\n", at.c_str());
        std::exit(1);
      }
      ::close(fd);
    }
    fs::rename(at + ".copy", at);
  }
  base::Process Start() {
    base::ProcessOptions o;
    o.argv = {install};
    o.env = env;
    o.out = base::Stdio::kNull;
    o.err = base::Stdio::kNull;
    auto p = base::Process::Start(o);
    if (!p) {
      std::fprintf(stderr, "cannot start %s: %s\n", install.c_str(), p.error().message().c_str());
      std::exit(1);
    }
    return std::move(*p);
  }
  void WaitAnswers() {
    auto until = Clock::now() + 60s;
    while (!Answers(port)) {
      if (Clock::now() > until) {
        std::fprintf(stderr, "the core never answered on port %d\n", port);
        std::exit(1);
      }
      std::this_thread::sleep_for(2ms);
    }
  }
  // Ends whatever of the install runs now (the supervisor's new version).
  void EndInstalled() {
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::string pid = e.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      fs::path exe = fs::read_symlink(e.path() / "exe", ec);
      if (!ec && exe.string().rfind(lib + "/", 0) == 0) ::kill(std::stoi(pid), SIGKILL);
    }
    std::this_thread::sleep_for(200ms);
  }
  void Reset() {
    EndInstalled();
    for (const char* f : {"state.json", "health.json", "waiting.json", "seen.json"}) fs::remove(updates + "/" + f);
    fs::remove(lib + "/.fernwick.prev");
    fs::remove(lib + "/.fernwick.new");
    fs::remove(config + "/update-handoff.json");
    Put(FW_V230, install);
  }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// update-now to the new version's first answer. 2.4.0 is staged as the
// updater leaves a download (synced beside the program, then recorded in
// waiting.json by the updater's own function), some time before the
// person asks for the restart: here, while 2.3.0 starts.
double ViaUpdate(Ground& g) {
  g.Reset();
  g.Put(FW_V240, g.lib + "/.fernwick.new", true);
  base::Process core = g.Start();
  g.WaitAnswers();
  if (auto w = fernwick::update::RecordWaiting(g.updates, "2.4.0", g.lib + "/.fernwick.new"); !w) {
    std::fprintf(stderr, "cannot record the staged update: %s\n", w.error().message().c_str());
    std::exit(1);
  }
  auto t0 = Clock::now();
  base::ProcessOptions o;
  o.argv = {g.install, "update-now", "--version", "2.4.0"};
  o.env = g.env;
  auto r = base::Run(o, "", 60s);
  if (!r || r->out != "accepted\n") {
    std::fprintf(stderr, "update-now did not accept: %s\n", r ? r->out.c_str() : r.error().message().c_str());
    std::exit(1);
  }
  (void)core.Wait();
  g.WaitAnswers();
  double ms = Ms(Clock::now() - t0);
  if (Slurp(g.install) != Slurp(FW_V240)) {
    std::fprintf(stderr, "2.4.0 is not what serves\n");
    std::exit(1);
  }
  return ms;
}

// A stop, a copy of 2.4.0 over the program, a start, to its first answer.
double ByHand(Ground& g) {
  g.Reset();
  base::Process core = g.Start();
  g.WaitAnswers();
  auto t0 = Clock::now();
  (void)core.Signal(SIGTERM);
  (void)core.Wait();
  g.Put(FW_V240, g.install);
  base::Process next = g.Start();
  g.WaitAnswers();
  double ms = Ms(Clock::now() - t0);
  (void)next.Signal(SIGTERM);
  (void)next.Wait();
  return ms;
}

void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-22s p50 %8.1f ms  min %8.1f  max %8.1f  (n=%zu)\n", what, v[v.size() / 2], v.front(), v.back(),
              v.size());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (!fs::exists(FW_V230) || !fs::exists(FW_V240)) {
    std::fprintf(stderr, "the 2.3.0 and 2.4.0 programs of the update tests are missing\n");
    return 1;
  }
  Ground g;
  std::vector<double> update, hand, ratios;
  std::printf("load before: %s\n", LoadAverages().c_str());
  for (int i = 0; i < rounds; i++) {
    update.push_back(ViaUpdate(g));
    hand.push_back(ByHand(g));
    ratios.push_back(update.back() / hand.back());
    std::printf("round %d: update %.1f ms, by hand %.1f ms, ratio %.2fx, load %s\n", i + 1, update.back(),
                hand.back(), ratios.back(), LoadAverages().c_str());
  }
  g.EndInstalled();
  Report("restart into update", update);
  Report("stop and start by hand", hand);
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-22s p50 %8.2fx     min %8.2fx max %8.2fx\n", "ratio of each round", ratios[ratios.size() / 2],
              ratios.front(), ratios.back());
  std::vector<double> su = update, sh = hand;
  std::sort(su.begin(), su.end());
  std::sort(sh.begin(), sh.end());
  double ratio = su[su.size() / 2] / sh[sh.size() / 2];
  std::printf("ratio %.2fx (goal at most %.1fx: %s), load %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "NOT met",
              LoadAverages().c_str());
  return 0;
}
