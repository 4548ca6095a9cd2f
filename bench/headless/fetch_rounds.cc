#include "bench/headless/fetch_rounds.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/interleaved.h"
#include "core/apps/headless/fetch_broker.h"
#include "core/apps/headless/net_host_testing.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::bench {

namespace {

constexpr size_t kBytes = 1 << 20;

void Line(const char* who, const Stats& s, const std::vector<double>& each) {
  std::printf("  %s: round median %.2f ms (%.2f..%.2f), each p50 %.2f ms p99 %.2f ms\n", who, s.median, s.low, s.high,
              bench::PercentileOf(each, 0.5), bench::PercentileOf(each, 0.99));
}

size_t Append(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

template <typename F>
void Timed(std::vector<double>* each, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  each->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}

}  // namespace

int FetchRounds(const char* self, int per_round, int rounds) {
  if (std::string why = svcrun::testing::NetHostRefusal(); !why.empty()) {
    std::fprintf(stderr, "bench_headless: the fetch rounds need the test host: %s\n", why.c_str());
    return 1;
  }
  base::ScopedTempDir dir("fw-fetch-bench-");
  const std::string hosts = dir.Sub("hosts");
  if (!base::WriteFile(hosts, "127.0.0.1 localhost\n", 0644)) return 1;
  std::vector<std::string> argv = svcrun::testing::NetHostArgv(FW_TESTHOST_SH, FW_FETCH_HOST, hosts);
  for (std::string a : {std::string(self), std::string("--fetch-inside"), std::to_string(per_round),
                        std::to_string(rounds)})
    argv.push_back(a);
  base::ProcessOptions opts;
  opts.argv = argv;
  opts.out = base::Stdio::kInherit;
  opts.err = base::Stdio::kInherit;
  auto p = base::Process::Start(opts);
  if (!p) {
    std::fprintf(stderr, "bench_headless: %s\n", p.error().message().c_str());
    return 1;
  }
  auto st = p->Wait();
  return st && st->ok() ? 0 : 1;
}

int FetchRoundsInside(int per_round, int rounds) {
  const std::string url = std::string("http://") + svcrun::testing::kNetHostAddress + "/bytes/" + std::to_string(kBytes);
  const std::string args = "{\"url\":\"" + url + "\"}";
  auto curl_program = base::LookPath("curl");
  std::vector<double> ours_each, peer_each, program_each;
  bool failed = false;
  auto ours = [&] {
    for (int i = 0; i < per_round; ++i) {
      Timed(&ours_each, [&] {
        svcrun::PowerReply r = svcrun::BrokerFetch(base::Background(), args);
        if (!r.ok || r.value.size() < kBytes * 4 / 3) {
          std::fprintf(stderr, "bench_headless: broker: %s %s\n", r.code.c_str(), r.message.c_str());
          failed = true;
        }
      });
    }
  };
  auto peer = [&] {
    for (int i = 0; i < per_round; ++i) {
      Timed(&peer_each, [&] {
        std::string body;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        CURLcode rc = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        if (rc != CURLE_OK || body.size() != kBytes) failed = true;
      });
    }
  };
  ours();  // warm both
  peer();
  if (failed) return 1;
  ours_each.clear();
  peer_each.clear();
  auto [a, b] = Interleaved(ours, peer, rounds);
  if (curl_program) {
    for (int i = 0; i < std::max(1, per_round / 5); ++i) {
      Timed(&program_each, [&] {
        auto run = base::Run({*curl_program, "-s", "-o", "/dev/null", "--noproxy", "*", url}, "", std::chrono::seconds(30));
        if (!run || !run->status.ok()) failed = true;
      });
    }
  }
  if (failed) return 1;
  std::printf("1 MiB fetch from the test host, %d per round, %d rounds\n", per_round, rounds);
  Line("ours (BrokerFetch)", a, ours_each);
  Line("peer (libcurl, fresh handle)", b, peer_each);
  if (!program_each.empty()) {
    std::printf("  curl program (reference, process start included): each p50 %.2f ms p99 %.2f ms\n",
                bench::PercentileOf(program_each, 0.5), bench::PercentileOf(program_each, 0.99));
  }
  std::printf("  ratio ours/peer %.2f (goal 1.5x), load %s\n", a.median / b.median, bench::LoadAverages().c_str());
  return 0;
}

}  // namespace fernwick::bench
