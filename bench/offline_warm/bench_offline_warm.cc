// The offline warmer against lib/html's tokenizer, in one run: one warmer
// pass over a served folder of 5,000 pages (in 50 folders) that together
// name 1,000 files of an upstream on 127.0.0.1, against tokenizing the same
// pages' bytes, already in memory, with nothing else done. The measured pass
// is a first pass (after a reset) with the copies fresh in the shared index,
// so it walks, stats, reads, tokenizes and looks up every reference and
// fetches nothing; the pass that fetched the 1,000 files is printed apart.
// Rounds interleave the sides, each run three times a round and its best
// kept; each round prints its ratio (pass time over tokenizer time, goal at
// most 1.5) and the pass's CPU time with /proc/loadavg, then the median,
// p99 and spread. A second peer reads each page from its file before
// tokenizing it. The pass walks and reads on a thread of its own beside
// the warming: its CPU time may exceed its time.
//   bench_offline_warm [rounds]    (FW_BENCH_ROUNDS, default 15)
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/common/load.h"
#include "core/program/offline_copies/warmer.h"
#include "lib/base/file_util.h"
#include "lib/html/tokenizer.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

using namespace fernwick;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 5000;
constexpr int kRefs = 1000;

// CPU time of the whole process so far, in ms.
double CpuMs() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

[[noreturn]] void Die(const std::string& why) {
  fmt::print(stderr, "bench offline_warm: {}\n", why);
  std::exit(1);
}

// A page of a few kilobytes: text, local links and two upstream references.
std::string Page(int i, int port) {
  std::string p = fmt::format(
      "<!doctype html><html><head><meta charset=utf-8><title>Page {0}</title>"
      "<link rel=stylesheet href=\"http://127.0.0.1:{1}/s{2}.css\"><link rel=stylesheet href=local.css></head><body>",
      i, port, i % (kRefs / 2));
  for (int k = 0; k < 20; ++k) {
    p += fmt::format("<p class=row>Row {} of page {} with <a href=\"other{}.html\">a link</a> and some text.</p>", k,
                     i, k);
  }
  p += fmt::format("<img src=\"http://127.0.0.1:{}/i{}.png\" alt=x><script src=app.js></script></body></html>\n",
                   port, (i * 7) % (kRefs / 2));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1])
                        : (std::getenv("FW_BENCH_ROUNDS") ? std::atoi(std::getenv("FW_BENCH_ROUNDS")) : 15);
  if (rounds < 1) rounds = 1;
  auto listener = http::ListenTCP("127.0.0.1", 0);
  if (!listener) Die("cannot listen: " + listener.error().message());
  const int port = http::ListenerPort(**listener);
  http::ServerOptions so;
  so.handler = [](http::ResponseWriter& w, http::Request& r) {
    w.header().Set("Content-Type", r.path().ends_with(".css") ? "text/css" : "image/png");
    (void)w.Write(r.path().ends_with(".css") ? "a{color:red}" : "\x89PNG\r\n\x1a\n....");
  };
  http::Server server(so);
  server.Serve(std::move(*listener));

  base::ScopedTempDir tmp("fw-bench-warm-");
  const std::string site = tmp.Sub("site");
  std::vector<std::string> pages;
  pages.reserve(kPages);
  for (int i = 0; i < kPages; ++i) {
    const std::string dir = fmt::format("{}/f{:02}", site, i % 50);
    if (i < 50 && !base::MkdirAll(dir)) Die("cannot make " + dir);
    pages.push_back(Page(i, port));
    if (!base::WriteFile(fmt::format("{}/p{}.html", dir, i), pages.back())) Die("cannot write a page");
  }
  auto store = mirror::Store::Open(tmp.Sub("store"), mirror::DefaultLimits());
  if (!store) Die(store.error().message());
  mirror::Policy policy;
  policy.limits = mirror::DefaultLimits();
  policy.WarmImages = true;
  (*store)->SetPolicy(policy);
  mirror::Fetcher fetcher(**store, {.test_upstreams = {fmt::format("127.0.0.1:{}", port)}});
  mirror::Warmer warmer;
  warmer.Fetch = &fetcher;
  warmer.Folders = [&] { return std::vector<std::string>{site}; };
  const base::Context ctx = base::Background();

  auto t_cold = Clock::now();
  warmer.Pass(ctx);
  const double cold = Ms(t_cold);
  auto usage = (*store)->Usage();
  if (usage.second != kRefs) Die(fmt::format("the first pass held {} copies, not {}", usage.second, kRefs));
  fmt::print("first pass (fetching {} files): {:.1f} ms  load {}\n", kRefs, cold, fernwick::bench::LoadAverages());

  size_t sink = 0;
  auto tokenize = [&] {
    for (const std::string& p : pages) {
      html::Tokenizer tz(p);
      html::Token t;
      while (tz.Next(&t)) sink += t.attrs.size();
    }
  };
  // The same with each page read from its file first (what any reader of
  // the folder pays).
  std::vector<std::string> paths;
  for (int i = 0; i < kPages; ++i) paths.push_back(fmt::format("{}/f{:02}/p{}.html", site, i % 50, i));
  auto read_and_tokenize = [&] {
    for (const std::string& path : paths) {
      auto bytes = base::ReadFile(path);
      if (!bytes) Die("cannot read " + path);
      html::Tokenizer tz(*bytes);
      html::Token t;
      while (tz.Next(&t)) sink += t.attrs.size();
    }
  };
  // A round runs the sides in turn kTries times (the order changing from
  // round to round) and keeps each side's best time, so that a pause the
  // shared machine imposes on one try does not decide the round.
  constexpr int kTries = 3;
  std::vector<double> ratios, ours, peer, read_ratios, cpus;
  for (int r = 0; r < rounds; ++r) {
    double w_ms = 1e300, t_ms = 1e300, w_cpu = 1e300, rt_ms = 1e300;
    for (int k = 0; k < kTries; ++k) {
      for (int side = 0; side < 3; ++side) {
        const int which = (side + r + k) % 3;
        if (which == 0) {
          warmer.Reset();
          const double c0 = CpuMs();
          auto t0 = Clock::now();
          warmer.Pass(ctx);
          w_ms = std::min(w_ms, Ms(t0));
          w_cpu = std::min(w_cpu, CpuMs() - c0);
        } else if (which == 1) {
          auto t0 = Clock::now();
          tokenize();
          t_ms = std::min(t_ms, Ms(t0));
        } else {
          auto t0 = Clock::now();
          read_and_tokenize();
          rt_ms = std::min(rt_ms, Ms(t0));
        }
      }
    }
    ours.push_back(w_ms);
    peer.push_back(t_ms);
    cpus.push_back(w_cpu);
    ratios.push_back(w_ms / t_ms);
    read_ratios.push_back(w_ms / rt_ms);
    fmt::print(
        "round {}: warmer pass {:.1f} ms (cpu {:.1f} ms), tokenizer {:.1f} ms, ratio {:.2f}; read and tokenize {:.1f} "
        "ms, ratio {:.2f}  load {}\n",
        r + 1, w_ms, w_cpu, t_ms, w_ms / t_ms, rt_ms, w_ms / rt_ms, fernwick::bench::LoadAverages());
  }
  // The median, the 99th percentile (of rounds: the worst but one beyond
  // 100 rounds) and the spread.
  auto summary = [](std::vector<double> v, int digits) {
    std::sort(v.begin(), v.end());
    const size_t p99 = std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99));
    return fmt::format("median {:.{}f}, p99 {:.{}f} [{:.{}f}..{:.{}f}]", v[v.size() / 2], digits, v[p99], digits,
                       v.front(), digits, v.back(), digits);
  };
  fmt::print("warmer pass over {} pages, ms: {}; its cpu, ms: {}\n", kPages, summary(ours, 1), summary(cpus, 1));
  fmt::print("tokenizer alone, ms: {}\n", summary(peer, 1));
  fmt::print("ratio (pass / tokenizer, goal <= 1.5): {}\n", summary(ratios, 2));
  fmt::print("ratio (pass / read and tokenize): {}  (sink {})  load {}\n", summary(read_ratios, 2), sink % 10, fernwick::bench::LoadAverages());
  return 0;
}
