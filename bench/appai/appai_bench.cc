// What an ask costs through an app's window: a round of mock asks one after
// another through the stand-in window of an installed app (the core under
// the desktop app's --shell-stdin with MOCK_MODEL=1: each ask's frames, its
// power check, its slot and hourly count, its streamed "text" events, its
// reply and its activity line), against a round of the same number of AI
// edit's AskReady plus its mock answer called in this process, taking turns
// at going first. The hourly limit is lifted once before the rounds (the
// 61st ask's question answered "allow"), as a person would; its counting
// stays in every ask.
//
// Prints each round's asks per second on both sides with their ratio and
// the load, the p50 and p99 of one ask through the window, and the median
// and spread of the ratio (goal: the window's time at most 2x the
// in-process time), and for scale the p50 and p99 of a call answered at
// once (app.getBounds) through the same window.
//
//   bench_appai [ROUNDS [ASKS]]   default 7 rounds of 200 asks
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/interleaved.h"
#include "core/agents/ai_edit/ask.h"
#include "core/agents/clean_env/login_path.h"
#include "lib/json/writer.h"
#include "tests/app_ai/app_ai_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using fernwick::testing::AICore;
using fernwick::testing::FakeWindow;

constexpr char kID[] = "dddddddddddddd01";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace fernwick;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int asks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

  AICore core({{kID, "Notes", testing::AppPage("Notes")}});
  if (!core.Start()) {
    fmt::print(stderr, "the core did not start\n");
    return 1;
  }
  FakeWindow* w = core.Open(kID);
  if (!w) {
    fmt::print(stderr, "the stand-in window did not open\n");
    return 1;
  }
  int next = 1;
  auto ask = [&](const std::string& prompt) {
    return core.Ask(*w, fmt::format("1.{}", next++), fmt::format(R"({{"prompt":"{}"}})", prompt));
  };
  // Sixty asks, then the person lifts the limit for the day.
  for (int i = 0; i < 60; ++i) {
    if (!ask("warm up")["ok"].BoolOr(false)) {
      fmt::print(stderr, "a warm-up ask failed\n");
      return 1;
    }
  }
  w->Call(fmt::format("1.{}", next), "ai", "ask", R"({"prompt":"one more"})");
  json::Value q = core.WaitRequest("ai-hourly");
  if (!q.IsObject() || core.Answer(q, "allow").status != 200 ||
      !w->Reply(fmt::format("1.{}", next++))["ok"].BoolOr(false)) {
    fmt::print(stderr, "the hourly question was not asked or answered\n");
    return 1;
  }

  // The same engine choice in this process: the agents' stand-ins on the
  // same login PATH, the mock answering.
  setenv("SHELL", core.f.extra_env["SHELL"].c_str(), 1);
  aiedit::AskOptions options{.mock = true};
  if (!aiedit::AskReady(options).ready) {
    fmt::print(stderr, "no engine is ready in this process\n");
    return 1;
  }

  std::vector<double> ask_ms;
  auto window_round = [&]() -> double {
    const auto t0 = Clock::now();
    for (int i = 0; i < asks; ++i) {
      const auto c0 = Clock::now();
      json::Value r = ask(fmt::format("question {} of the round", i));
      if (!r["ok"].BoolOr(false)) {
        fmt::print(stderr, "an ask failed: {}\n", json::Write(r).value_or(""));
        return -1;
      }
      ask_ms.push_back(Ms(Clock::now() - c0));
    }
    return asks / std::chrono::duration<double>(Clock::now() - t0).count();
  };
  auto in_process_round = [&]() -> double {
    const auto t0 = Clock::now();
    for (int i = 0; i < asks; ++i) {
      aiedit::Readiness ready = aiedit::AskReady(options);
      std::string streamed;
      auto a = aiedit::Ask(base::Background(), "system", fmt::format("question {} of the round", i),
                           [&](std::string_view p) { streamed += p; }, options);
      if (!ready.ready || !a || streamed != a->answer) return -1;
    }
    return asks / std::chrono::duration<double>(Clock::now() - t0).count();
  };

  std::vector<double> ratios;
  fmt::print("{} mock asks a round through the stand-in window, against AskReady and the mock answer in process:\n",
             asks);
  for (int r = 0; r < rounds; ++r) {
    double through, in;
    if (r % 2 == 0) {
      through = window_round();
      in = in_process_round();
    } else {
      in = in_process_round();
      through = window_round();
    }
    if (through < 0 || in < 0) return 1;
    const double ratio = in / through;  // the window's time per ask over the in-process time
    ratios.push_back(ratio);
    fmt::print("  round {}: {:.0f} asks/s through the window, {:.0f} asks/s in process, ratio {:.1f}x (load {})\n",
               r + 1, through, in, ratio, fernwick::bench::LoadAverages());
  }
  // The floor under any call: app.getBounds answered at once with the
  // go-ahead, through the same window.
  std::vector<double> floor_ms;
  for (int i = 0; i < asks; ++i) {
    const std::string id = fmt::format("1.{}", next++);
    const size_t start = w->Lines().size();
    const auto c0 = Clock::now();
    w->Call(id, "app", "getBounds");
    if (w->Find([&](const json::Value& v) { return v["type"].StringOr("") == "reply" && v["id"].StringOr("") == id; },
                start)
            .IsNull())
      return 1;
    floor_ms.push_back(Ms(Clock::now() - c0));
  }
  const fernwick::bench::Stats s = fernwick::bench::Of(ratios);
  fmt::print("  an ask through the window: p50 {:.3f} ms, p99 {:.3f} ms over {} asks\n",
             fernwick::bench::PercentileOf(ask_ms, 0.5), fernwick::bench::PercentileOf(ask_ms, 0.99), ask_ms.size());
  fmt::print("  a go-ahead call (app.getBounds) through the same window: p50 {:.3f} ms, p99 {:.3f} ms\n",
             fernwick::bench::PercentileOf(floor_ms, 0.5), fernwick::bench::PercentileOf(floor_ms, 0.99));
  fmt::print("  ratio median {:.1f}x (spread {:.1f}x to {:.1f}x; goal at most 2x: {})\n", s.median, s.low, s.high,
             s.median <= 2 ? "met" : "missed");
  return 0;
}
