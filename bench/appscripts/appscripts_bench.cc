// Outside scripts of an installed app's page, served by one running core
// (fernwick --no-tray in fresh folders) from an https host at the public
// address 5.6.7.8 of a network namespace of its own, in one run:
//   - first load: the page with ten outside scripts of 30 KiB, new ones
//     every round, which the core fetches one after another and keeps,
//     against one curl fetching ten other scripts of the same size from the
//     same host one after another (goal: at most 1.2x);
//   - warm loads: the same page once its copies are kept, against the app's
//     page of the same size whose ten scripts are inline ones, taking turns
//     on one keep-alive connection each (ratio of the p50s; goal at most
//     1.1x).
// Rounds alternate which side goes first; each prints both sides' p50 and
// p99 with /proc/loadavg, then the median and spread of the ratios. No
// namespaces (not root), no curl or no node: it fails.
//   bench_appscripts [ROUNDS [REPS]]   default 7 rounds of 200 warm loads
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/bench_core.h"
#include "bench/common/interleaved.h"
#include "bench/common/loopback_bench.h"
#include "core/program/script_fixes/script_host_testing.h"

using namespace fernwick;
using namespace fernwick::bench;
using fernwick::scriptfix::testing::ScriptHost;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kScripts[] = "0123456789abcdef";
constexpr char kPlain[] = "fedcba9876543210";
constexpr size_t kPage = 100 * 1024;
constexpr int kOutside = 10;
constexpr size_t kScript = 30 * 1024;
constexpr char kLoad[] = "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: none\r\n";

// The page of kPage bytes, with the script tags of srcs in its head, or
// with as many small inline scripts when there are none (the page still
// has scripts, only no outside ones).
std::string PageWith(const std::vector<std::string>& srcs) {
  std::string tags;
  for (const std::string& s : srcs) tags += "<script src=\"" + s + "\"></script>\n";
  for (int i = 0; srcs.empty() && i < kOutside; i++) tags += "<script>window.n" + std::to_string(i) + " = 1;</script>\n";
  std::string page = CounterPage(kPage - tags.size(), 0);
  page.insert(page.find("</head>"), tags);
  return page;
}

std::string Launcher(const BenchCore& core, const std::string& id) {
  return core.entries + "/fernwick-pageapp-" + id + ".desktop";
}

void PutApps(const BenchCore& core) {
  std::string list;
  for (const auto& [id, file] : {std::pair{kScripts, "scripts.html"}, std::pair{kPlain, "plain.html"}}) {
    std::ofstream(Launcher(core, id)) << "[Desktop Entry]\nType=Application\nName=" << file
                                      << "\nX-Fernwick-InstallID=" << id << "\n";
    if (!list.empty()) list += ",";
    list += fmt::format(R"({{"id":"{}","name":"{}","documentPath":"{}/notes/{}","launcherPath":"{}",)"
                        R"("installedAt":"2026-01-02T03:04:05Z","owner":"yours"}})",
                        id, file, core.home, file, Launcher(core, id));
  }
  std::ofstream(core.base + "/fernwick/apps/installed-v2.json") << R"({"version":2,"minReader":2,"apps":[)" << list
                                                                 << "]}";
  std::ofstream(core.home + "/notes/plain.html") << PageWith({});
}

std::string AppAddress(const BenchCore& core, const std::string& id) {
  const std::string store = Slurp(core.base + "/fernwick/apps/installed-v2.json");
  auto at = store.find(id);
  if (at == std::string::npos) return "";
  at = store.find("\"address\": \"", at);
  if (at == std::string::npos) return "";
  at += 12;
  return store.substr(at, store.find('"', at) - at);
}

// Milliseconds of one page load; negative when it failed or, with
// copies, when a script was not pointed at its copy.
double Load(LoopbackClient& c, const HostPath& t, int copies) {
  auto t0 = Clock::now();
  c.Send("GET " + t.path + " HTTP/1.1\r\nHost: " + t.host + "\r\n" + kLoad + "\r\n");
  auto [status, body] = c.ReadAnyAnswer();
  double ms = Ms(Clock::now() - t0);
  int found = 0;
  for (size_t at = body.find("/_/appscript/"); at != std::string::npos; at = body.find("/_/appscript/", at + 1)) found++;
  if (status != 200 || body.size() < kPage || found < 2 * copies) {
    fmt::print(stderr, "http://{}{}: {} ({} bytes, {} copies named)\n{}\n", t.host, t.path, status, body.size(), found,
               body.substr(0, 600));
    return -1;
  }
  return ms;
}

// Milliseconds of one curl fetching urls one after another; negative when
// it failed.
double Curl(const std::string& ca, const std::vector<std::string>& urls) {
  base::ProcessOptions o;
  o.argv = {"curl", "-sf", "--cacert", ca};
  for (const std::string& u : urls) {
    o.argv.push_back("-o");
    o.argv.push_back("/dev/null");
    o.argv.push_back(u);
  }
  o.out = o.err = base::Stdio::kNull;
  auto t0 = Clock::now();
  auto p = base::Process::Start(o);
  if (!p) return -1;
  auto st = p->Wait();
  double ms = Ms(Clock::now() - t0);
  return st && st->ok() ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int reps = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;
  if (std::string why = ScriptHost::PublicUnavailable(); !why.empty()) {
    fmt::print(stderr, "no public test host: {}\n", why);
    return 1;
  }
  const std::string host_dir = std::filesystem::temp_directory_path() / fmt::format("fw-appscripts-{}", ::getpid());
  std::filesystem::create_directories(host_dir);
  auto host = ScriptHost::StartPublic(host_dir);
  if (!host) {
    fmt::print(stderr, "the script host did not start: {}\n", host.error().message());
    return 1;
  }
  const std::string body(kScript - 1, 'a');
  std::vector<double> cold_ratios, warm_ratios, cold_core, cold_curl;
  BenchCore core("appscripts", FERNWICK_BIN);
  core.SetEnv("SSL_CERT_FILE", (*host)->ca_file());
  PutApps(core);
  std::ofstream(core.home + "/notes/scripts.html") << PageWith({});
  if (!core.Start()) {
    fmt::print(stderr, "the core did not start\n");
    return 1;
  }
  const HostPath scripts{fmt::format("{}.localhost:{}", AppAddress(core, kScripts), core.port), "/notes/scripts.html"};
  const HostPath plain{fmt::format("{}.localhost:{}", AppAddress(core, kPlain), core.port), "/notes/plain.html"};
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::string> srcs, peers;
    for (int i = 0; i < kOutside; ++i) {
      for (const char* side : {"core", "curl"}) {
        const std::string path = fmt::format("/{}{}/s{}@1.0.{}/s.js", side, r, i, r);
        if (auto st = (*host)->Route(path, fmt::format(R"({{"body":"{};"}})", body)); !st) {
          fmt::print(stderr, "the script host refused a route: {}\n", st.error().message());
          return 1;
        }
        (std::string(side) == "core" ? srcs : peers).push_back((*host)->URL(path));
      }
    }
    std::ofstream(core.home + "/notes/scripts.html") << PageWith(srcs);
    LoopbackClient cs(core.port), cp(core.port);
    const bool core_first = r % 2 == 0;
    double a = 0, b = 0;
    if (core_first) {
      a = Load(cs, scripts, kOutside);
      b = Curl((*host)->ca_file(), peers);
    } else {
      b = Curl((*host)->ca_file(), peers);
      a = Load(cs, scripts, kOutside);
    }
    if (a < 0 || b < 0) {
      fmt::print(stderr, "a first load or the curl peer failed (core {:.1f}, curl {:.1f})\n", a, b);
      return 1;
    }
    cold_core.push_back(a);
    cold_curl.push_back(b);
    cold_ratios.push_back(a / b);
    // Once more each, so that this round's checks are scheduled before timing.
    if (Load(cs, scripts, kOutside) < 0 || Load(cp, plain, 0) < 0) return 1;
    std::vector<double> ts, tp;
    if (!TakeTurns(reps, core_first, [&] { return Load(cs, scripts, kOutside); }, [&] { return Load(cp, plain, 0); },
                   &ts, &tp)) {
      fmt::print(stderr, "a warm load failed\n");
      return 1;
    }
    warm_ratios.push_back(Percentile(ts, 0.5) / Percentile(tp, 0.5));
    fmt::print("round {}: first load {:.2f} ms, curl {:.2f} ms, ratio {:.3f}; warm p50 {:.3f} p99 {:.3f} ms, "
               "without scripts p50 {:.3f} p99 {:.3f} ms, ratio {:.3f} (load {})\n",
               r + 1, a, b, cold_ratios.back(), Percentile(ts, 0.5), Percentile(ts, 0.99), Percentile(tp, 0.5),
               Percentile(tp, 0.99), warm_ratios.back(), LoadAverages());
  }
  std::filesystem::remove_all(host_dir);
  const Stats cold_of = Of(cold_ratios), warm_of = Of(warm_ratios);
  const double cold = cold_of.median, warm = warm_of.median;
  auto spread = [](const Stats& s) { return fmt::format("{:.3f}..{:.3f}", s.low, s.high); };
  fmt::print("{} rounds, load {}:\n", rounds, LoadAverages());
  fmt::print("  first load with {} outside scripts: p50 {:.2f} ms, p99 {:.2f} ms; curl: p50 {:.2f} ms, p99 {:.2f} ms\n",
             kOutside, Percentile(cold_core, 0.5), Percentile(cold_core, 0.99), Percentile(cold_curl, 0.5),
             Percentile(cold_curl, 0.99));
  fmt::print("  ratio first load/curl: median {:.3f}, spread {} (goal at most 1.2: {})\n", cold, spread(cold_of),
             cold <= 1.2 ? "met" : "missed");
  fmt::print("  ratio warm/without scripts: median {:.3f}, spread {} (goal at most 1.1: {})\n", warm,
             spread(warm_of), warm <= 1.1 ? "met" : "missed");
  return 0;
}
