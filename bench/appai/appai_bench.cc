// What an ask costs through an app's window: a run of mock asks one after
// another through the stand-in window of an installed app (the core under
// the desktop app's --shell-stdin with MOCK_MODEL=1: each ask's frames over
// the window's pipes, its power check, its slot and hourly count, its
// streamed "text" events, its reply and its activity line), against a round
// of the same number of AI edit's AskReady plus its mock answer called in
// this process, taking turns at going first. The whole run goes to the
// window in one control line and the window times each ask itself, from
// writing its call frame to reading its reply, so the control channel and
// this process's reading of it stay out of the figures; every ask's events
// and reply are checked afterwards. The hourly limit is lifted once before
// the rounds (the 61st ask's question answered "allow"), as a person would;
// its counting stays in every ask.
//
// Prints each round's asks per second on both sides with their ratio and
// the load, the p50 and p99 of one ask through the window, and the median
// and spread of the ratio (goal: the window's time at most 2x the
// in-process time). For scale: a call answered at once (app.getBounds) run
// through the same window the same way; a bare round trip of one frame
// between node and this process over pipes (node_echo.js, no core); and the
// same asks driven one by one from this process over the control channel,
// as the tests drive them.
//
//   bench_appai [ROUNDS [ASKS]]   default 7 rounds of 200 asks
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/interleaved.h"
#include "core/agents/ai_edit/ask.h"
#include "core/agents/clean_env/login_path.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/app_ai/app_ai_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using fernwick::testing::AICore;
using fernwick::testing::FakeWindow;

constexpr char kID[] = "dddddddddddddd01";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The text of call frame id of window power.method with raw JSON args.
std::string CallFrame(const std::string& id, const std::string& power, const std::string& method,
                      const std::string& args) {
  return fmt::format(R"({{"type":"call","id":"{}","power":"{}","method":"{}"{}}})", id, power, method,
                     args.empty() ? "" : ",\"args\":" + args);
}

// Whether the frames of an ask are its "text" events in order and then one
// ok reply whose text is theirs put together, with an engine; why not in
// *why.
bool AnsweredWhole(const std::string& id, const std::vector<json::Value>& frames, std::string* why) {
  std::string streamed;
  size_t events = 0;
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    const auto& e = frames[i];
    if (e["type"].StringOr("") != "event" || e["id"].StringOr("") != id || e["name"].StringOr("") != "text" ||
        !e["data"].IsString()) {
      *why = "a frame before the reply is not a text event: " + json::Write(e).value_or("");
      return false;
    }
    streamed += e["data"].StringOr("");
    ++events;
  }
  if (frames.empty()) return (*why = "no frames", false);
  const auto& r = frames.back();
  if (r["type"].StringOr("") != "reply" || !r["ok"].BoolOr(false) || r["value"]["engine"].StringOr("").empty()) {
    *why = "not an ok reply with an engine: " + json::Write(r).value_or("");
    return false;
  }
  if (events == 0 || r["value"]["text"].StringOr("") != streamed) {
    *why = fmt::format("{} text events whose text is not the reply's", events);
    return false;
  }
  return true;
}

// Round trips of one frame between node and this process over pipes
// (node_echo.js), in milliseconds as node timed them; none when it failed.
std::optional<std::vector<double>> NodeEcho(int count) {
  base::ProcessOptions o;
  o.argv = {"node", std::string(FW_SOURCE_DIR) + "/bench/appai/node_echo.js", std::to_string(count)};
  o.in = base::Stdio::kPipe;
  o.err = base::Stdio::kInherit;
  auto p = base::Process::Start(o);
  if (!p) return std::nullopt;
  std::string buf;
  char chunk[65536];
  for (;;) {
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string line = buf.substr(0, nl + 1);
      buf.erase(0, nl + 1);
      if (line.starts_with(R"({"fake":"echo")")) {
        p->CloseStdin();
        (void)p->Wait();
        auto v = json::Read(line);
        if (!v || !(*v)["us"].IsArray()) return std::nullopt;
        std::vector<double> ms;
        for (const auto& u : (*v)["us"].array()) ms.push_back(u.DoubleOr(0) / 1000);
        return ms;
      }
      if (!p->WriteStdin(line)) return std::nullopt;
    }
    ssize_t n = ::read(p->stdout_fd(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buf.append(chunk, static_cast<size_t>(n));
  }
}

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

  // A person's document lies still between their asks, and the check's
  // cache of its code trusts only a document still for 2 s: the rounds
  // start once the seeded one is.
  {
    struct stat st {};
    const std::string doc = core.f.home + "/apps/" + kID + ".html";
    if (::stat(doc.c_str(), &st) != 0) {
      fmt::print(stderr, "the app's document is missing\n");
      return 1;
    }
    const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_ctim.tv_sec) +
                                                               std::chrono::nanoseconds(st.st_ctim.tv_nsec));
    const auto still = changed + std::chrono::milliseconds(2200) - std::chrono::system_clock::now();
    if (still.count() > 0) std::this_thread::sleep_for(still);
  }

  std::vector<double> ask_ms, first_ms, tail_ms;
  auto window_round = [&]() -> double {
    std::vector<std::string> calls;
    std::vector<std::string> ids;
    for (int i = 0; i < asks; ++i) {
      ids.push_back(fmt::format("1.{}", next++));
      calls.push_back(CallFrame(ids.back(), "ai", "ask", fmt::format(R"({{"prompt":"question {} of the round"}})", i)));
    }
    double total_us = 0;
    auto run = w->Run(calls, FakeWindow::kWait, &total_us);
    if (!run || run->size() != calls.size() || total_us <= 0) {
      fmt::print(stderr, "the window's run of asks did not report\n");
      return -1;
    }
    for (size_t i = 0; i < run->size(); ++i) {
      std::string why;
      if (!AnsweredWhole(ids[i], (*run)[i].frames, &why)) {
        fmt::print(stderr, "ask {} was not answered whole: {}\n", ids[i], why);
        return -1;
      }
      ask_ms.push_back((*run)[i].us / 1000);
      const auto& at = (*run)[i].at_us;
      first_ms.push_back(at.front() / 1000);
      if (at.size() >= 2) tail_ms.push_back((at.back() - at.front()) / 1000);
    }
    return asks / (total_us / 1e6);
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

  std::vector<double> ratios, in_rates;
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
    in_rates.push_back(in);
    fmt::print("  round {}: {:.0f} asks/s through the window, {:.0f} asks/s in process, ratio {:.1f}x (load {})\n",
               r + 1, through, in, ratio, fernwick::bench::LoadAverages());
  }
  // The floor under any call: app.getBounds answered at once with the
  // go-ahead, run through the same window the same way.
  std::vector<double> floor_ms;
  {
    std::vector<std::string> calls;
    for (int i = 0; i < asks; ++i) calls.push_back(CallFrame(fmt::format("1.{}", next++), "app", "getBounds", ""));
    auto run = w->Run(calls);
    if (!run || run->size() != calls.size()) {
      fmt::print(stderr, "the window's run of getBounds did not report\n");
      return 1;
    }
    for (const auto& c : *run) {
      if (c.frames.size() != 1 || c.frames[0]["type"].StringOr("") != "reply") {
        fmt::print(stderr, "a getBounds was not answered with one reply\n");
        return 1;
      }
      floor_ms.push_back(c.us / 1000);
    }
  }
  // Below it: one frame to another process and back, without the core.
  auto echo_ms = NodeEcho(asks);
  if (!echo_ms) {
    fmt::print(stderr, "the bare node echo did not run\n");
    return 1;
  }
  // And the asks as the tests drive them: each call and every frame of its
  // answer also through the control channel and this process.
  std::vector<double> driven_ms;
  for (int i = 0; i < asks; ++i) {
    const auto c0 = Clock::now();
    if (!ask(fmt::format("driven question {}", i))["ok"].BoolOr(false)) return 1;
    driven_ms.push_back(Ms(Clock::now() - c0));
  }
  const fernwick::bench::Stats s = fernwick::bench::Of(ratios);
  const double in_median = fernwick::bench::Of(in_rates).median;
  fmt::print("  an ask through the window: p50 {:.3f} ms, p99 {:.3f} ms over {} asks\n",
             fernwick::bench::PercentileOf(ask_ms, 0.5), fernwick::bench::PercentileOf(ask_ms, 0.99), ask_ms.size());
  fmt::print("    of which until its first event p50 {:.3f} ms, from the first event to the reply p50 {:.3f} ms\n",
             fernwick::bench::PercentileOf(first_ms, 0.5), fernwick::bench::PercentileOf(tail_ms, 0.5));
  fmt::print("  a go-ahead call (app.getBounds) through the same window: p50 {:.3f} ms, p99 {:.3f} ms\n",
             fernwick::bench::PercentileOf(floor_ms, 0.5), fernwick::bench::PercentileOf(floor_ms, 0.99));
  fmt::print("  a bare round trip node -> this process -> node over pipes: p50 {:.3f} ms, p99 {:.3f} ms\n",
             fernwick::bench::PercentileOf(*echo_ms, 0.5), fernwick::bench::PercentileOf(*echo_ms, 0.99));
  fmt::print("  an ask driven from this process over the control channel: p50 {:.3f} ms, p99 {:.3f} ms\n",
             fernwick::bench::PercentileOf(driven_ms, 0.5), fernwick::bench::PercentileOf(driven_ms, 0.99));
  fmt::print("  the in-process ask: {:.2f} us (median round)\n", 1e6 / in_median);
  fmt::print("  ratio median {:.1f}x (spread {:.1f}x to {:.1f}x; goal at most 2x: {})\n", s.median, s.low, s.high,
             s.median <= 2 ? "met" : "missed");
  return 0;
}
