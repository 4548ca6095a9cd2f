// What one window call costs the core once its document is large: a round
// of app.getBounds calls, one after another, through the stand-in window of
// an installed app whose document is 2 MiB (each call is checked against
// the document on disk), against a round of computing that document's code
// identity in this process, taking turns at going first. A call that hashed
// the document each time could not be faster than the identity itself.
// Prints each round's calls and identities per second with their ratio and
// the load, the p50 and p99 of a call, and the median and spread of the
// ratio (goal: calls per second at least 1.3x identities per second).
//
//   bench_appbridge [ROUNDS [CALLS]]   default 7 rounds of 300 calls
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/app_window.h"
#include "bench/common/bench_core.h"
#include "bench/common/interleaved.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/process.h"
#include "tests/fakewindow/control.h"

namespace {

using Clock = std::chrono::steady_clock;
using fernwick::testing::FakeWindow;
namespace fs = std::filesystem;

constexpr char kID[] = "0123456789abcdef";
constexpr size_t kDocumentBytes = 2u << 20;

// A page that declares an app with a window: a few scripts and handlers,
// and text up to 2 MiB.
std::string Document() {
  std::string page =
      R"(<!doctype html><html><head><title>Ledger</title><script type="text/x-wisp-app">)"
      R"({"window":{"width":900,"height":700},"can":["clipboard"]}</script></head><body>)"
      "<script>function add(a, b) { return a + b; }</script>\n";
  for (int row = 0; page.size() < kDocumentBytes - 200; ++row) {
    page += fmt::format("<p class=\"row\" onclick=\"add({0}, 1)\">Entry {0}: a line of the ledger, kept as text.</p>\n",
                        row % 50);
  }
  page += "</body></html>\n";
  return page;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;

  fernwick::bench::BenchCore core("appbridge", FERNWICK_BIN);
  core.SetEnv("FERNWICK_APP_WINDOW", FAKEWINDOW_JS);
  const std::string page = Document();
  const std::string doc = core.home + "/notes/ledger.html";
  std::ofstream(doc, std::ios::binary) << page;
  auto identity = fernwick::codeset::Of(page);
  if (!identity || identity->HashV2.empty()) {
    fmt::print(stderr, "the document has no code identity\n");
    return 1;
  }
  if (!fernwick::bench::StartWithAppWindow(core, FERNWICK_BIN, kID, "Ledger", doc, identity->HashV2)) return 1;
  auto window = FakeWindow::Connect(core.home, kID);
  if (!window) {
    fmt::print(stderr, "the stand-in window did not open its control channel\n");
    return 1;
  }
  if (window->LoadPage("1").empty()) {
    fmt::print(stderr, "the window's page came without a served token\n");
    return 1;
  }

  size_t seen = 0;  // lines of the window read so far
  int next = 0;
  std::vector<double> call_ms;
  // One round of calls; calls per second, negative when one failed.
  auto call_round = [&]() -> double {
    const auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) {
      const std::string id = fmt::format("1.{}", next++);
      const auto c0 = Clock::now();
      window->Call(id, "app", "getBounds");
      size_t at = 0;
      json::Value r = window->Find(
          [&](const json::Value& v) { return v["type"].StringOr("") == "reply" && v["id"].StringOr("") == id; },
          seen, FakeWindow::kWait, &at);
      if (r.IsNull() || !r["native"].BoolOr(false)) {
        fmt::print(stderr, "call {} was not answered with the go-ahead\n", id);
        return -1;
      }
      seen = at + 1;
      call_ms.push_back(Ms(Clock::now() - c0));
    }
    return calls / std::chrono::duration<double>(Clock::now() - t0).count();
  };
  // One round of code identities of the document, as many as take about as
  // long as a round of calls would at the goal; identities per second.
  int identities = 5;
  auto identity_round = [&]() -> double {
    const auto t0 = Clock::now();
    for (int i = 0; i < identities; ++i) {
      auto set = fernwick::codeset::Of(page);
      if (!set || set->HashV2 != identity->HashV2) return -1;
    }
    return identities / std::chrono::duration<double>(Clock::now() - t0).count();
  };

  std::vector<double> ratios;
  fmt::print("app.getBounds through the window of a {} byte app document, against its code identity:\n",
             page.size());
  for (int r = 0; r < rounds; ++r) {
    double per_call, per_identity;
    if (r % 2 == 0) {
      per_call = call_round();
      per_identity = identity_round();
    } else {
      per_identity = identity_round();
      per_call = call_round();
    }
    if (per_call < 0 || per_identity < 0) return 1;
    const double ratio = per_call / per_identity;
    ratios.push_back(ratio);
    fmt::print("  round {}: {:.0f} calls/s, {:.1f} identities/s, ratio {:.1f} (load {})\n", r + 1, per_call,
               per_identity, ratio, fernwick::bench::LoadAverages());
  }
  const fernwick::bench::Stats s = fernwick::bench::Of(ratios);
  fmt::print("  a call: p50 {:.3f} ms, p99 {:.3f} ms over {} calls\n", fernwick::bench::PercentileOf(call_ms, 0.5),
             fernwick::bench::PercentileOf(call_ms, 0.99), call_ms.size());
  fmt::print("  ratio median {:.1f} (spread {:.1f} to {:.1f}; goal at least 1.3: {})\n", s.median, s.low, s.high,
             s.median >= 1.3 ? "met" : "missed");
  return 0;
}
