// An echo invoke of a background service from an app window through the
// core (window -> launcher pipes -> bridge -> grants -> Manager -> sandboxed
// runtime and back, the progress event included) against its peer: the same
// op through the service Manager alone, in this process, plus the window's
// own round trip to the core (a call of a power nobody handles, answered at
// once). Rounds interleave: the window's echo calls, the window's round
// trips, the Manager alone. Each round prints p50 and p99 of the three, the
// ratio ours / (manager + round trip) of the p50s and the load, and the CPU
// a call costs every process it passes (the core, the window and the
// service's sandbox for ours; this process and its own sandbox for the
// Manager alone; the core and the window for the round trip), each split
// by process, with their ratio: on a shared machine the time a call waits for a processor moves
// the first ratio more than the design does.
//
//   bench_services [calls per round] [rounds]
//   (FW_BENCH_CORE=path: that core program instead of the one built beside)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/interleaved.h"
#include "bench/services/cpu_tree.h"
#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/service_script.h"
#include "core/apps/headless/manager.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/shell/shell_app.h"

namespace fernwick::bench {
namespace {


constexpr char kService[] = R"(<!doctype html>
<html><head><title>Notes</title>
<script type="text/x-wisp-app">
{"window": "none", "provides": {"name": "notes", "summary": "Keeps notes.",
  "ops": {"echo": {"label": "Echo", "args": {"text": {"type": "string"}}},
          "quiet": {"label": "Quiet echo", "args": {"text": {"type": "string"}}}}}}
</script>
<script type="text/x-wisp-service">
service.op("echo", (args, ctx) => { ctx.progress({half: true}); return {text: args.text}; });
service.op("quiet", (args) => ({text: args.text}));
</script>
</head><body></body></html>
)";
constexpr char kCaller[] = R"(<!doctype html>
<html><head><title>Board</title>
<script type="text/x-wisp-app">{"window": {"width": 800, "height": 600}, "can": ["service:notes"]}</script>
</head><body><script>let n = 1;</script></body></html>
)";
constexpr char kEcho[] =
    R"({"power":"service:notes","method":"invoke","user":true,"args":{"op":"echo","args":{"text":"hello"}}})";
constexpr char kQuiet[] =
    R"({"power":"service:notes","method":"invoke","user":true,"args":{"op":"quiet","args":{"text":"hello"}}})";
constexpr char kBare[] = R"({"power":"nobody","method":"ping"})";

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_services: %s\n", why.c_str());
  std::exit(1);
}

json::Value Snapshot(testing::ShellApp& app) {
  return json::Read(app.Call("GET", "/shell/v1/snapshot").body).value_or(json::Value());
}

// Waits for the pending question of kind and answers it.
void Answer(testing::ShellApp& app, const std::string& kind, const std::string& answer) {
  for (int i = 0; i < 600; ++i) {
    json::Value s = Snapshot(app);
    if (s["requests"].IsArray()) {
      for (const json::Value& r : s["requests"].array()) {
        if (r["kind"].StringOr("") != kind) continue;
        static int n = 0;
        auto done = app.Act(fmt::format(R"({{"id":"answer{}","type":"request.answer","args":{{"id":"{}","revision":{},"answer":"{}"}}}})",
                                        ++n, r["id"].StringOr(""), r["revision"].IntOr(0), answer));
        if (done.status != 200) Fail("answering " + kind + ": " + done.body);
        return;
      }
    }
    usleep(50000);
  }
  Fail("no " + kind + " question came\n" + app.Stderr());
}

void Install(testing::ShellApp& app, const std::string& path) {
  static int n = 0;
  auto a = app.Act(fmt::format(R"({{"id":"install{}","type":"app.install","args":{{"path":{}}}}})", ++n,
                               json::WriteScript(json::Value(path))));
  if (a.status != 200) Fail("install " + path + ": " + a.body);
  Answer(app, "installApp", "install");
}

// The timings lines the window wrote so far (microseconds).
std::vector<std::vector<double>> Timings(const std::string& file) {
  std::vector<std::vector<double>> out;
  for (const std::string& line : base::Split(base::ReadFile(file).value_or(""), "\n")) {
    if (line.find("\"timings\"") == std::string::npos) continue;
    auto v = json::Read(line);
    if (!v) continue;
    std::vector<double> t;
    for (const json::Value& x : (*v)["timings"].array()) t.push_back(x.DoubleOr(0));
    out.push_back(std::move(t));
  }
  return out;
}

double P(std::vector<double> v, double p) { return PercentileOf(std::move(v), p); }

int Main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  auto node = base::LookPath("node");
  if (!node) Fail("node is not installed: the bench needs the service runtime (scripts/setup)");
  if (!base::LookPath("bwrap")) Fail("bubblewrap (bwrap) is not installed: services run in its sandbox");
  const std::string script = std::string(FW_SOURCE_DIR) + "/core/apps/headless/svc.cjs";

  testing::HostFolders f;
  // Another build of the core, for pairs of runs of two builds.
  if (const char* core = std::getenv("FW_BENCH_CORE"); core != nullptr && *core != '\0') f.program = core;
  f.extra_env["FERNWICK_SVC_NODE"] = *node;
  f.extra_env["FERNWICK_SVC_SCRIPT"] = script;
  f.extra_env["FERNWICK_APP_WINDOW"] = std::string(FW_SOURCE_DIR) + "/tests/services/callwindow.js";
  std::filesystem::create_directories(f.home + "/docs");
  f.WriteConfig(R"({"startOnLogin":false})");
  const std::string service = f.home + "/docs/notes.html", caller = f.home + "/docs/board.html";
  (void)base::WriteFile(service, kService);
  (void)base::WriteFile(caller, kCaller);
  const auto written = std::chrono::steady_clock::now();
  std::string steps = std::string(kEcho) + "\n";
  for (int r = 0; r < rounds; ++r) {
    steps += fmt::format(R"({{"wait":"go-echo-{}"}})", r) + "\n";
    steps += std::string(kEcho).insert(1, fmt::format(R"("repeat":{},)", calls)) + "\n";
    steps += fmt::format(R"({{"wait":"go-bare-{}"}})", r) + "\n";
    steps += std::string(kBare).insert(1, fmt::format(R"("repeat":{},)", calls)) + "\n";
    steps += fmt::format(R"({{"wait":"go-quiet-{}"}})", r) + "\n";
    steps += std::string(kQuiet).insert(1, fmt::format(R"("repeat":{},)", calls)) + "\n";
  }
  (void)base::WriteFile(f.home + "/callwindow-script-board.html.jsonl", steps);
  const std::string record = f.home + "/callwindow-board.html.jsonl";

  testing::ShellApp app(f);
  if (!app.Boot()) Fail("the core did not start: " + app.ready + app.Stderr());
  Install(app, service);
  Install(app, caller);  // its window opens and asks to call the service
  Answer(app, "serviceCaller", "allow-file");

  // The peer's Manager runs the same service code in this process.
  std::string page = kService;
  auto decl = pageapps::ParseDeclaration(page);
  if (!decl || !decl->provides) Fail("the service page declares no service");
  svcrun::Config cfg;
  cfg.node_path = *node;
  cfg.script_path = script;
  svcrun::Manager mgr(cfg);
  svcrun::Spec spec{.id = "0123456789abcdef", .name = "notes", .code_hash = pageapps::ServiceCodeHash(page),
                    .code = pageapps::ExtractServiceScript(page).value_or(""), .ops = decl->provides->ops};
  svcrun::CallRequest req{.op = "echo", .args = R"({"text":"hello"})",
                          .caller = {.kind = "app", .label = "Board", .origin = "app:0123456789abcdef"}};
  req.on_progress = [](std::string_view) {};
  if (auto st = mgr.EnsureRunning(spec); !st) Fail("the Manager's service did not start: " + st.error().message());

  // The core remembers a page's code only once the file has been still for
  // 2 seconds; before that every call reads and hashes both pages again.
  // The rounds measure pages that were saved a while ago, as a person's are.
  std::this_thread::sleep_until(written + std::chrono::milliseconds(2200));

  std::vector<double> ratios, cpu_ratios;
  const pid_t core = app.pid();
  // This process and what runs below it, the core's tree left out.
  auto own_cpu = [&] { return TreeCpuUs(getpid()) - TreeCpuUs(core); };
  // The window (the core's child that runs node itself, not in a sandbox).
  const pid_t window = ChildNamed(core, "node");
  std::printf("calls per round %d, rounds %d (pages 2 s old); microseconds\n", calls, rounds);
  for (int r = 0; r < rounds; ++r) {
    const size_t before = Timings(record).size();
    // Counted without reading the lines, and seldom: the wait must not
    // take the machine from the round it waits for.
    auto lines_done = [&] {
      const std::string text = base::ReadFile(record).value_or("");
      size_t n = 0;
      for (size_t at = text.find("\"timings\""); at != std::string::npos; at = text.find("\"timings\"", at + 1)) ++n;
      return n;
    };
    auto wait_line = [&](size_t n) {
      for (int i = 0; i < 3000 && lines_done() < n; ++i) usleep(20000);
      if (lines_done() < n) Fail("the window did not finish its round\n" + app.Stderr());
    };
    const double cpu0 = TreeCpuUs(core), core0 = ProcessCpuUs(core), win0 = ProcessCpuUs(window);
    (void)base::WriteFile(f.home + "/go-echo-" + std::to_string(r), "");
    wait_line(before + 1);
    const double cpu1 = TreeCpuUs(core), core1 = ProcessCpuUs(core), win1 = ProcessCpuUs(window);
    (void)base::WriteFile(f.home + "/go-bare-" + std::to_string(r), "");
    wait_line(before + 2);
    const double cpu2 = TreeCpuUs(core), core2 = ProcessCpuUs(core);
    (void)base::WriteFile(f.home + "/go-quiet-" + std::to_string(r), "");
    wait_line(before + 3);
    const double own0 = own_cpu(), self0 = ProcessCpuUs(getpid());
    std::vector<double> alone;
    for (int i = 0; i < calls; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto got = mgr.Call(base::Background(), spec, req);
      alone.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      if (!got) Fail("the Manager's echo failed: " + got.error().message());
    }
    const double own1 = own_cpu(), self1 = ProcessCpuUs(getpid());
    const double cpu_ours = (cpu1 - cpu0) / calls, cpu_bare = (cpu2 - cpu1) / calls, cpu_alone = (own1 - own0) / calls;
    const double cpu_ratio = cpu_ours / (cpu_alone + cpu_bare);
    const double cpu_core = (core1 - core0) / calls;  // of cpu_ours, the core's own
    const double cpu_window = (win1 - win0) / calls;  // and the window's
    const double cpu_bare_core = (core2 - core1) / calls;  // of cpu_bare, the core's
    const double cpu_self = (self1 - self0) / calls;  // of cpu_alone, this process's
    cpu_ratios.push_back(cpu_ratio);
    auto t = Timings(record);
    const std::vector<double>& ours = t[before];
    const std::vector<double>& bare = t[before + 1];
    const std::vector<double>& quiet = t[before + 2];
    const double ratio = P(ours, 0.5) / (P(alone, 0.5) + P(bare, 0.5));
    ratios.push_back(ratio);
    std::printf(
        "round %d: window echo p50 %.1f p99 %.1f | manager alone p50 %.1f p99 %.1f | window round trip p50 %.1f "
        "p99 %.1f | ratio %.2f | window echo without progress p50 %.1f | CPU a call: echo %.1f (core %.1f, window %.1f, "
        "service %.1f), manager alone %.1f (this process %.1f, service %.1f), round trip %.1f (core %.1f), ratio %.2f | "
        "load %s\n",
        r + 1, P(ours, 0.5), P(ours, 0.99), P(alone, 0.5), P(alone, 0.99), P(bare, 0.5), P(bare, 0.99), ratio, P(quiet, 0.5),
        cpu_ours, cpu_core, cpu_window, cpu_ours - cpu_core - cpu_window, cpu_alone, cpu_self, cpu_alone - cpu_self,
        cpu_bare, cpu_bare_core, cpu_ratio, LoadAverages().c_str());
    std::fflush(stdout);
  }
  Stats s = Of(ratios);
  Stats c = Of(cpu_ratios);
  std::printf("ratio median %.2f (spread %.2f..%.2f), goal 1.3; CPU ratio median %.2f (spread %.2f..%.2f); load %s\n",
              s.median, s.low, s.high, c.median, c.low, c.high, LoadAverages().c_str());
  mgr.Close();
  app.CloseStdin();
  (void)app.Wait();
  return 0;
}

}  // namespace
}  // namespace fernwick::bench

int main(int argc, char** argv) { return fernwick::bench::Main(argc, argv); }
