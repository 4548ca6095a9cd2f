// The desktop app's start as a person meets it: from exec of fernwick-app
// until its model holds the core's first snapshot (the candidate state file
// names that snapshot's epoch as the relay hands it on), against its peer,
// the bare core the app runs: exec of fernwick --shell-stdin until its READY
// line and one snapshot read over its loopback interface. The two take turns
// round after round, each in a fresh candidate home of its own (its first
// start there: the home's settings prepared, the core's folders made), so
// both meet the same load; the load is printed beside each figure.
//
//   bench_appstart [ROUNDS]   (default 15 rounds after the first, in each way)
//   bench_appstart --peer ROOT   (one start of the peer; prints its milliseconds)
//
// The app runs on Qt's offscreen platform, on the session bus the bench is
// given (run it under dbus-run-session, as a desktop has one; without one
// the app finds no bus, which the figures say); the peer is driven by the
// app's own supervisor and loopback client, in a new process every round as
// the app is one. Each round also reads the peer from a client kept in the
// bench's own process, printed for reference: its libraries loaded and its
// code run since the first round, which no start of the app can have.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "app/hostclient/host_process.h"
#include "app/hostclient/loopback_client.h"
#include "bench/common/bench_core.h"
#include "bench/common/interleaved.h"
#include "bench/common/load.h"
#include "lib/base/clock.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace fernwick;

namespace {

// The session bus given to the bench, or none.
std::string Bus() {
  const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return b && *b ? b : "disabled:";
}

double Since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The environment of a core in the candidate home h, as the app gives it
// (a new home is fresh: the core makes the person's first folder).
std::map<std::string, std::string> CoreEnv(const std::string& h, bool fresh) {
  std::map<std::string, std::string> env = {{"HOME", h},
          {"FERNWICK_CONFIG_BASE", h + "/c"},
          {"XDG_CONFIG_HOME", h + "/.config"},
          {"XDG_DATA_HOME", h + "/.local/share"},
          {"XDG_CACHE_HOME", h + "/.cache"},
          {"XDG_STATE_HOME", h + "/.local/state"},
          {"PATH", "/usr/bin:/bin"}};
  if (fresh) env["FERNWICK_CANDIDATE_FRESH"] = "1";
  return env;
}

// fernwick-app in the candidate home root/app: milliseconds until the state
// file names an epoch; negative when it did not within 30 s.
double AppStart(const std::string& person, const std::string& root) {
  const std::string home = root + "/app";
  fs::remove(home + "/candidate-state.json");
  base::ProcessOptions o;
  o.argv = {FERNWICK_APP_BIN};
  o.env = std::map<std::string, std::string>{{"HOME", person},
                                             {"PATH", "/usr/bin:/bin"},
                                             {"FERNWICK_CANDIDATE_HOME", home},
                                             {"QT_QPA_PLATFORM", "offscreen"},
                                             {"DBUS_SESSION_BUS_ADDRESS", Bus()},
                                             {"NO_AT_BRIDGE", "1"}};
  o.out = o.err = base::Stdio::kNull;
  const auto t0 = Clock::now();
  auto p = base::Process::Start(o);
  if (!p) return -1;
  double ms = -1;
  while (Since(t0) < 30000) {
    std::ifstream in(home + "/candidate-state.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (auto v = json::Read(text); v && !(*v)["epoch"].StringOr("").empty()) {
      ms = Since(t0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  (void)p->Signal(SIGTERM);
  if (auto st = p->WaitFor(std::chrono::seconds(30)); !st || !*st) (void)p->KillGroup();
  return ms;
}

// fernwick --shell-stdin in the candidate home root/core, prepared as the
// app prepares one: milliseconds until READY and one snapshot read;
// negative when that failed. CoreStart runs it in a new process.
double CoreStartHere(const std::string& root) {
  const std::string home = root + "/core", record = home + "/c/fernwick/config.json";
  const bool fresh = !fs::exists(record);
  if (fresh) {
    fs::create_directories(home + "/c/fernwick");
    std::ofstream(record) << fmt::format("{{\"startOnLogin\": true, \"port\": {}, \"updates\": \"off\"}}\n",
                                         bench::FreePort());
  }
  app::loop::Loop loop(base::SystemClock());
  app::hostclient::HostProcess host(loop, app::hostclient::HostLaunch(FERNWICK_BIN, CoreEnv(home, fresh)));
  std::shared_ptr<app::hostclient::LoopbackHostClient> client;
  bool loaded = false, ok = false;
  host.onReady = [&](const app::hostclient::HostReady&, std::shared_ptr<app::hostclient::LoopbackHostClient> c) {
    client = c;
    client->log = [](std::string_view) {};
    client->load([&](app::hostclient::LoadResult r) {
      loaded = true;
      ok = r.has_value() && !r->epoch.empty();
    });
  };
  const auto t0 = Clock::now();
  host.start([&](const app::hostclient::HostState& s) {
    if (s.kind != app::hostclient::HostState::Case::running) loaded = true;
  });
  const bool done = loop.RunUntil([&] { return loaded; }, std::chrono::seconds(30));
  const double ms = done && ok ? Since(t0) : -1;
  bool stopped = false;
  host.stop(10, [&](bool) { stopped = true; });
  loop.RunUntil([&] { return stopped; }, std::chrono::seconds(30));
  return ms;
}

// The peer's client is a new process every round, as the app is: its HTTP
// library and whatever else a new process meets first load in the round
// that counts them, as the app's do. A client kept in this process has them
// from the first round on and counts less work than the app. The new
// process (this program with --peer) prints the milliseconds of
// CoreStartHere.
double CoreStart(const std::string&, const std::string& root) {
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) return -1;
  base::ProcessOptions o;
  o.program = self;
  o.argv = {self, "--peer", root};
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kInherit;
  auto r = base::Run(o, "", std::chrono::seconds(90));
  if (!r || r->timed_out || !r->status.ok()) return -1;
  char* end = nullptr;
  const double ms = std::strtod(r->out.c_str(), &end);
  return end == r->out.c_str() ? -1 : ms;
}

// rounds + 1 turns of both, in new homes or in one home kept for all of
// them; prints the figures without the first turn, which is shown apart.
bool Pass(const std::string& person, bool kept, int rounds) {
  std::vector<double> app, core, warm;
  std::optional<std::string> keptRoot;
  if (kept) {
    auto made = base::MakeTempDir("fernwick-appstart-");
    if (!made) return false;
    keptRoot = *made;
  }
  auto home = [&](auto run) {
    if (keptRoot) return run(person, *keptRoot);
    auto root = base::MakeTempDir("fernwick-appstart-");
    if (!root) return -1.0;
    const double ms = run(person, *root);
    fs::remove_all(*root);
    return ms;
  };
  const std::string load = bench::LoadAverages();
  bool ok = true;
  int round = 0;
  // The first turn alternates, so neither always meets a warmer machine.
  for (; round <= rounds && ok; ++round) {
    ok = bench::TakeTurns(1, round % 2 == 0, [&] { return home(AppStart); }, [&] { return home(CoreStart); }, &app,
                          &core);
    const double w = ok ? home([](const std::string&, const std::string& root) { return CoreStartHere(root); }) : -1;
    ok = ok && w >= 0;
    warm.push_back(w);
  }
  if (keptRoot) fs::remove_all(*keptRoot);
  if (!ok) {
    fmt::print(stderr, "bench_appstart: round {} failed to start the app or its core\n", round);
    return false;
  }
  fmt::print("\n{}; load before {}, after {}; {} rounds after the first; {}\n",
             kept ? "the same candidate home every time (a person's usual start)" : "a new candidate home every time",
             load, bench::LoadAverages(), rounds, Bus() == "disabled:" ? "no session bus" : "on a session bus");
  fmt::print("first round{}: fernwick-app {:.1f} ms, fernwick --shell-stdin {:.1f} ms\n",
             kept ? " (the home made)" : " (the person's home folder new)", app[0], core[0]);
  app.erase(app.begin());
  core.erase(core.begin());
  warm.erase(warm.begin());
  const bench::Stats a = bench::Of(app), c = bench::Of(core), k = bench::Of(warm);
  std::vector<double> ratios, warmRatios;
  for (size_t i = 0; i < app.size(); ++i) {
    ratios.push_back(app[i] / core[i]);
    warmRatios.push_back(app[i] / warm[i]);
  }
  const bench::Stats r = bench::Of(ratios), rk = bench::Of(warmRatios);
  fmt::print("fernwick-app exec to the first snapshot in its model: median {:.1f} ms (p99 {:.1f}, best {:.1f}, worst {:.1f})\n",
             a.median, bench::PercentileOf(app, 0.99), a.low, a.high);
  fmt::print("fernwick --shell-stdin exec to READY and a snapshot:  median {:.1f} ms (p99 {:.1f}, best {:.1f}, worst {:.1f})\n",
             c.median, bench::PercentileOf(core, 0.99), c.low, c.high);
  fmt::print("ratio app / core per round: median {:.2f}x (spread {:.2f}x to {:.2f}x); goal at most 1.5x: {}\n", r.median,
             r.low, r.high, r.median <= 1.5 ? "met" : "missed");
  fmt::print("for reference, read by a client kept in this process (warm since the first round):\n");
  fmt::print("fernwick --shell-stdin exec to READY and a snapshot:  median {:.1f} ms (p99 {:.1f}, best {:.1f}, worst {:.1f}); "
             "app / it: median {:.2f}x (spread {:.2f}x to {:.2f}x)\n",
             k.median, bench::PercentileOf(warm, 0.99), k.low, k.high, rk.median, rk.low, rk.high);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--peer") {
    fmt::print("{:.3f}\n", CoreStartHere(argv[2]));
    return 0;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (!fs::exists(fs::path(FERNWICK_APP_BIN).parent_path() / "fernwick")) {
    fmt::print(stderr, "bench_appstart: {} has no fernwick beside it: build the fernwick-app target\n",
               FERNWICK_APP_BIN);
    return 1;
  }
  // The person's home folder is one for the whole run, as a person's is.
  auto person = base::MakeTempDir("fernwick-appstart-home-");
  if (!person) return 1;
  const bool ok = Pass(*person, false, rounds) && Pass(*person, true, rounds);
  fs::remove_all(*person);
  return ok ? 0 : 1;
}
