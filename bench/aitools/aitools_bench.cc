// Claude Code's stream output as the AI tools read it: a stand-in program
// prints 8 MiB of stream-json (assistant events with tool calls and text,
// then the result) and RunClaude reads it line by line, against
// `jq -c . >/dev/null` reading the same lines from the same stand-in, in
// the same run, rounds interleaved. Prints medians, spread, the rates, the
// ratio and the machine's load. A missing jq fails loudly.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/common/interleaved.h"
#include "core/agents/tool_agents/claude_run.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

int main() {
  using namespace fernwick;
  auto jq = base::LookPath("jq");
  if (!jq) {
    std::fprintf(stderr, "bench_aitools: jq is not installed, so there is no peer to measure against\n");
    return 1;
  }
  base::ScopedTempDir tmp("fw-bench-aitools-");
  const std::string lines = tmp.Sub("stream.jsonl");
  {
    std::ofstream out(lines);
    out << R"({"type":"system","subtype":"init","model":"claude-bench","tools":["Read","Grep","Glob","StructuredOutput"],"mcp_servers":[]})"
        << "\n";
    size_t written = 0;
    for (int i = 0; written < (size_t{8} << 20) - 4096; ++i) {
      std::string l =
          i % 2 ? R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":"src/module)" +
                      std::to_string(i) + R"(.js","offset":1,"limit":200}}]}})"
                : R"({"type":"assistant","message":{"content":[{"type":"text","text":"Reading the folder, step )" +
                      std::to_string(i) + R"( of the work, with a few words that fill the line as a model writes them"}]}})";
      out << l << "\n";
      written += l.size() + 1;
    }
    out << R"({"type":"result","subtype":"success","is_error":false,"structured_output":{"data":"done"}})" << "\n";
  }
  const std::string fake = tmp.Sub("claude");
  const std::string peer = tmp.Sub("peer");
  if (!base::WriteFile(fake, "#!/bin/sh\ncat >/dev/null\nexec cat " + lines + "\n", 0755) ||
      !base::WriteFile(peer, "#!/bin/sh\ncat " + lines + " | " + *jq + " -c . >/dev/null\n", 0755) ||
      !base::MkdirAll(tmp.Sub("proj")) || !base::MkdirAll(tmp.Sub("scratch")))
    return 1;
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  bool failed = false;
  size_t calls = 0;
  auto ours = [&] {
    aitools::AgentCall call{.folder = tmp.Sub("proj"), .prompt = "q", .schema = "{}", .level = "read",
                            .scratch = tmp.Sub("scratch")};
    auto r = aitools::RunClaude(base::Background(), fake, env, "t", call);
    failed = failed || !r || r->data != R"({"data":"done"})";
    if (r) calls = r->calls.size();
  };
  auto theirs = [&] {
    base::ProcessOptions o;
    o.argv = {peer};
    auto r = base::Run(o, "", std::chrono::minutes(2));
    failed = failed || !r || !r->status.ok();
  };
  const int rounds = 9;
  const std::string before = bench::LoadAverages();
  std::vector<double> ta, tb;
  for (int i = 0; i < rounds; ++i) {
    auto [a, b] = bench::Interleaved(ours, theirs, 1);
    ta.push_back(a.median);
    tb.push_back(b.median);
  }
  if (failed) {
    std::fprintf(stderr, "bench_aitools: a run failed\n");
    return 1;
  }
  auto a = bench::Of(ta), b = bench::Of(tb);
  const double mib = static_cast<double>(base::Stat(lines)->size) / (1 << 20);
  std::printf("8 MiB of Claude Code stream-json (%.2f MiB, %zu tool calls), %d interleaved rounds\n", mib, calls, rounds);
  std::printf("  load before: %s, after: %s\n", before.c_str(), bench::LoadAverages().c_str());
  std::printf("  RunClaude: median %.1f ms (%.1f-%.1f), %.0f MiB/s\n", a.median, a.low, a.high, mib / (a.median / 1000));
  std::printf("  jq -c .:   median %.1f ms (%.1f-%.1f), %.0f MiB/s\n", b.median, b.low, b.high, mib / (b.median / 1000));
  std::printf("  ratio ours/jq %.2fx (goal <= 1.0)\n", a.median / b.median);
  return 0;
}
