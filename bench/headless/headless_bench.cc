// Costs of the background-service engine, each beside a peer run in the
// same rounds:
//  - an echo round trip through the Manager (line protocol, sandboxed
//    runtime, svc.cjs, a vm context) against a bare node echo over two
//    pipes: goal 1.5x;
//  - start to ready of a service (bwrap, namespaces, seccomp, node and
//    svc.cjs loading the code) against node starting svc.cjs outside
//    bwrap and answering the same boot line: goal 1.5x;
//  - a 1 MiB fetch through the fetch broker against libcurl (fetch_rounds.h):
//    goal 1.5x.
//
//   build/main/bench/headless/bench_headless [round trips per round, default 500] [rounds, default 7]
//   build/main/bench/headless/bench_headless --echo [round trips per round] [rounds]  (the echo alone)
//   build/main/bench/headless/bench_headless --fetch [fetches per round, default 40] [rounds, default 7]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/interleaved.h"
#include "bench/headless/cpu_use.h"
#include "bench/headless/fetch_rounds.h"
#include "core/apps/headless/manager.h"
#include "core/apps/headless/protocol.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"

namespace {

using fernwick::bench::Interleaved;
using fernwick::bench::Stats;
using namespace fernwick;
using namespace std::chrono_literals;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_headless: %s\n", why.c_str());
  std::exit(1);
}

void Report(const char* what, const Stats& ours, const Stats& peer, double goal, const std::vector<double>& ours_each,
            const std::vector<double>& peer_each, const char* unit) {
  std::printf("%s\n  ours: median %.2f ms (%.2f..%.2f), each p50 %.1f %s p99 %.1f %s\n", what, ours.median, ours.low,
              ours.high, bench::PercentileOf(ours_each, 0.5), unit, bench::PercentileOf(ours_each, 0.99), unit);
  std::printf("  peer: median %.2f ms (%.2f..%.2f), each p50 %.1f %s p99 %.1f %s\n", peer.median, peer.low, peer.high,
              bench::PercentileOf(peer_each, 0.5), unit, bench::PercentileOf(peer_each, 0.99), unit);
  std::printf("  ratio ours/peer %.2f (goal %.1fx), load %s\n", ours.median / peer.median, goal, bench::LoadAverages().c_str());
}

double Since(std::chrono::steady_clock::time_point t0, double scale) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * scale;
}

// Reads one line of fd into *line (without its line feed).
bool ReadLine(int fd, std::string* buf, std::string* line) {
  for (;;) {
    if (size_t nl = buf->find('\n'); nl != std::string::npos) {
      *line = buf->substr(0, nl);
      buf->erase(0, nl + 1);
      return true;
    }
    char tmp[65536];
    ssize_t n = read(fd, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf->append(tmp, static_cast<size_t>(n));
  }
}

svcrun::Spec EchoSpec() {
  svcrun::Spec s;
  s.id = "bench-echo";
  s.name = "echo";
  s.code_hash = "h";
  s.code = "service.op('echo', (args) => args);";
  s.ops["echo"].args["s"].type = "string";
  return s;
}

const char* kBareEcho =
    "let b='';process.stdin.on('data',c=>{b+=c;let i;while((i=b.indexOf('\\n'))>=0){"
    "process.stdout.write(b.slice(0,i+1));b=b.slice(i+1);}});process.stdin.on('end',()=>process.exit(0));";
// The same echo writing each line straight to fd 1, as svc.cjs does: shown
// beside the goal's peer so that no figure hides what that write saves.
const char* kBareEchoWriteSync =
    "const fs=require('fs');let b='';process.stdin.on('data',c=>{b+=c;let i;while((i=b.indexOf('\\n'))>=0){"
    "fs.writeSync(1,b.slice(0,i+1));b=b.slice(i+1);}});process.stdin.on('end',()=>process.exit(0));";

base::Process StartEcho(const std::string& node, const char* code) {
  base::ProcessOptions opts;
  opts.argv = {node, "-e", code};
  opts.in = base::Stdio::kPipe;
  opts.out = base::Stdio::kPipe;
  opts.err = base::Stdio::kInherit;
  auto p = base::Process::Start(opts);
  if (!p) Die("no node: " + p.error().message());
  return std::move(*p);
}

void RoundTrips(const std::string& node, const std::string& script, int n, int rounds) {
  svcrun::Config cfg;
  cfg.node_path = node;
  cfg.script_path = script;
  svcrun::Manager m(cfg);
  const svcrun::Spec spec = EchoSpec();
  if (auto st = m.EnsureRunning(spec); !st) Die("no service: " + st.error().message());
  // The sandboxed runtime with svc.cjs driven from this thread, without the
  // Manager: what the sandbox and the runner cost, apart from the core's side.
  svcrun::Launcher launcher(node, script);
  auto direct = launcher.Start();
  if (!direct) Die("no runtime: " + direct.error().message());
  if (!direct->WriteStdin(svcrun::BootLine(spec))) Die("runtime boot");
  {
    std::string b, l;
    if (!ReadLine(direct->stdout_fd(), &b, &l) || l != R"({"type":"ready"})") Die("runtime ready: " + l);
  }
  base::Process peers[3] = {StartEcho(node, kBareEcho), StartEcho(node, kBareEchoWriteSync), std::move(*direct)};
  std::string buf, line;
  svcrun::CallRequest req;
  req.op = "echo";
  req.args = R"({"s":"hello, service"})";
  std::vector<double> each[4];
  auto ours = [&] {
    for (int i = 0; i < n; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto v = m.Call(base::Background(), spec, req);
      if (!v) Die("call: " + v.error().message());
      each[0].push_back(Since(t0, 1e6));
    }
  };
  const std::string msg = R"({"type":"invoke","id":"0123456789abcdef01234567","op":"echo","args":{"s":"hello, service"},"caller":{}})" "\n";
  auto peer = [&](int k) {
    for (int i = 0; i < n; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      if (!peers[k].WriteStdin(msg)) Die("peer write");
      if (!ReadLine(peers[k].stdout_fd(), &buf, &line)) Die("peer read");
      each[1 + k].push_back(Since(t0, 1e6));
    }
  };
  ours();  // warm all four
  peer(0);
  peer(1);
  peer(2);
  for (auto& e : each) e.clear();
  std::vector<double> round_ms[4];
  // CPU used in the rounds: the calling thread's, and the runtime's (its
  // whole process tree).
  const pid_t runtime_pid[4] = {static_cast<pid_t>(m.GetState(spec.id).pid), peers[0].pid(), peers[1].pid(),
                                peers[2].pid()};
  double caller_cpu[4] = {}, runtime_cpu[4] = {};
  auto time = [&](int k, auto&& f) {
    const double c0 = bench::ThreadCpuUs(), r0 = bench::TreeCpuUs(runtime_pid[k]);
    auto t0 = std::chrono::steady_clock::now();
    f();
    const double ms = Since(t0, 1e3);
    caller_cpu[k] += bench::ThreadCpuUs() - c0;
    runtime_cpu[k] += bench::TreeCpuUs(runtime_pid[k]) - r0;
    return ms;
  };
  std::printf("echo round trips, %d per round, %d rounds (ours, peer, peer writing to fd 1, sandboxed svc.cjs alone)\n",
              n, rounds);
  for (int r = 0; r < rounds; ++r) {
    round_ms[0].push_back(time(0, ours));
    round_ms[1].push_back(time(1, [&] { peer(0); }));
    round_ms[2].push_back(time(2, [&] { peer(1); }));
    round_ms[3].push_back(time(3, [&] { peer(2); }));
    std::printf("  round %d: %.2f / %.2f / %.2f / %.2f ms, ratio %.2f (%.2f against fd 1), load %s\n", r + 1,
                round_ms[0].back(), round_ms[1].back(), round_ms[2].back(), round_ms[3].back(),
                round_ms[0].back() / round_ms[1].back(), round_ms[0].back() / round_ms[2].back(),
                bench::LoadAverages().c_str());
  }
  const Stats a = bench::Of(round_ms[0]), b = bench::Of(round_ms[1]), c = bench::Of(round_ms[2]);
  Report("echo round trips: ours against a bare node echo over two pipes", a, b, 1.5, each[0], each[1], "us");
  std::printf("  peer writing to fd 1: median %.2f ms (%.2f..%.2f), each p50 %.1f us p99 %.1f us; ratio ours/it %.2f\n",
              c.median, c.low, c.high, bench::PercentileOf(each[2], 0.5), bench::PercentileOf(each[2], 0.99),
              a.median / c.median);
  const Stats d = bench::Of(round_ms[3]);
  std::printf("  sandboxed svc.cjs driven from this thread: median %.2f ms (%.2f..%.2f), each p50 %.1f us p99 %.1f us\n",
              d.median, d.low, d.high, bench::PercentileOf(each[3], 0.5), bench::PercentileOf(each[3], 0.99));
  const double calls = static_cast<double>(n) * rounds;
  std::printf("  CPU a call, calling thread + runtime: ours %.1f + %.1f us, peer %.1f + %.1f us, peer writing to fd 1 "
              "%.1f + %.1f us, svc.cjs alone %.1f + %.1f us\n",
              caller_cpu[0] / calls, runtime_cpu[0] / calls, caller_cpu[1] / calls, runtime_cpu[1] / calls,
              caller_cpu[2] / calls, runtime_cpu[2] / calls, caller_cpu[3] / calls, runtime_cpu[3] / calls);
  for (auto& p : peers) {
    p.CloseStdin();
    (void)p.Wait();
  }
}

void StartToReady(const std::string& node, const std::string& script, int rounds) {
  svcrun::Config cfg;
  cfg.node_path = node;
  cfg.script_path = script;
  svcrun::Manager m(cfg);
  const svcrun::Spec spec = EchoSpec();
  if (auto st = m.EnsureRunning(spec); !st) Die("no service: " + st.error().message());  // the version is asked once
  m.Stop(spec.id, "stopped");
  const std::string boot = svcrun::BootLine(spec);
  auto version = base::Run({node, "--version"}, "", 30s);
  if (!version || !version->status.ok()) Die("node --version failed");
  auto flag = svcrun::PermissionFlag(version->out);
  if (!flag) Die(flag.error().message());
  std::vector<double> ours_each, peer_each;
  auto ours = [&] {
    auto t0 = std::chrono::steady_clock::now();
    if (auto st = m.EnsureRunning(spec); !st) Die("start: " + st.error().message());
    ours_each.push_back(Since(t0, 1e3));
    m.Stop(spec.id, "stopped");
  };
  auto peer = [&] {
    auto t0 = std::chrono::steady_clock::now();
    base::ProcessOptions opts;
    opts.argv = svcrun::RuntimeArgs(*flag, script);
    opts.argv.insert(opts.argv.begin(), node);
    opts.env_entries = std::vector<std::string>{"TZ=UTC", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "NODE_NO_WARNINGS=1"};
    opts.dir = base::filepath::Dir(script);
    opts.in = base::Stdio::kPipe;
    opts.out = base::Stdio::kPipe;
    opts.err = base::Stdio::kInherit;
    auto p = base::Process::Start(opts);
    if (!p) Die("peer start: " + p.error().message());
    if (!p->WriteStdin(boot)) Die("peer boot");
    std::string buf, line;
    if (!ReadLine(p->stdout_fd(), &buf, &line) || line != R"({"type":"ready"})") Die("peer ready: " + line);
    peer_each.push_back(Since(t0, 1e3));
    p->CloseStdin();
    (void)p->Wait();
  };
  auto [a, b] = Interleaved(ours, peer, rounds);
  char what[128];
  std::snprintf(what, sizeof what, "start to ready, %d rounds", rounds);
  Report(what, a, b, 1.5, ours_each, peer_each, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  // The program ignores SIGPIPE for good at its start; so does this bench,
  // so that every pipe write here (ours and the peers') costs what it costs
  // there.
  base::IgnoreSigpipe();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--fetch-inside" && argc == 4) return bench::FetchRoundsInside(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "--fetch") {
    return bench::FetchRounds(argv[0], argc > 2 ? std::atoi(argv[2]) : 40, argc > 3 ? std::atoi(argv[3]) : 7);
  }
  const bool echo_only = mode == "--echo";
  const int first = echo_only ? 2 : 1;
  const int n = argc > first ? std::atoi(argv[first]) : 500;
  const int rounds = argc > first + 1 ? std::atoi(argv[first + 1]) : 7;
  auto node = base::LookPath("node");
  if (!node) Die("the peer, node, is not installed");
  const char* script_env = std::getenv("FERNWICK_SVC_SCRIPT");
  const std::string script = script_env && *script_env ? script_env : FW_SVC_SCRIPT;
  RoundTrips(*node, script, n, rounds);
  if (echo_only) return 0;
  StartToReady(*node, script, rounds * 3);
  return bench::FetchRounds(argv[0], 40, rounds);
}
