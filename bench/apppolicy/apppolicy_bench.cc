// Requests per second at the address of an installed app from elsewhere
// whose accepted code reaches one font service: every answer carries the
// network-reach policy. The peer is the same app in a second core started
// with "dangerApps" on, where every app counts as one's own and no policy is
// added. Both cores run at once (fernwick --no-tray in fresh folders); the
// requests are the app window's own (its "wisp-window" cookie): page loads of
// its 20 KiB document and, between them, a small answer of the site (the
// refusal of a file outside its folder), so that the policy's cost per answer shows beside the
// page's.
//
// Each round times REPS requests on one keep-alive connection per core, the
// two taking turns request by request; rounds alternate which goes first.
// Prints p50 and p99 of each, requests per second, the ratio of the rates per
// round (goal: limited at least 0.9x of the peer), its median and spread,
// and the machine's load.
//
//   bench_apppolicy [ROUNDS [REPS]]   default 7 rounds of 600 requests
#include <algorithm>
#include <cctype>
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
#include "core/apps/launchers/window_key.h"

using namespace fernwick::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kID[] = "0123456789abcdef";
constexpr size_t kPage = 20 * 1024;
const std::string kSecret(32, 'k');

void PutApp(BenchCore& core, bool danger) {
  std::string page =
      R"(<html><head><title>Todo</title><link rel="stylesheet" href="https://fonts.example.com/a.css"></head><body>)";
  while (page.size() < kPage) page += "<p>row of the list, kept here</p>\n";
  page += "<script>let n = 1;</script></body></html>\n";
  std::ofstream(core.home + "/notes/todo.html") << page;
  std::ofstream(core.home + "/notes/other.html") << "<html><body>other</body></html>";
  const std::string launcher = core.entries + "/fernwick-pageapp-" + std::string(kID) + ".desktop";
  std::ofstream(launcher) << "[Desktop Entry]\nType=Application\nName=Todo\nX-Fernwick-InstallID=" << kID << "\n";
  std::ofstream(core.base + "/fernwick/apps/installed-v2.json") << fmt::format(
      R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Todo","documentPath":"{}/notes/todo.html",)"
      R"("launcherPath":"{}","installedAt":"2026-01-02T03:04:05Z","code":{{"reach":["https://fonts.example.com"]}},)"
      R"("owner":"elsewhere"}}]}})",
      kID, core.home, launcher);
  std::ofstream(core.base + "/fernwick/apps/window-secret") << kSecret;
  std::filesystem::permissions(core.base + "/fernwick/apps/window-secret",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ofstream(core.base + "/fernwick/config.json")
      << fmt::format(R"({{"startOnLogin":false,"port":{}{}}})", core.port, danger ? R"(,"dangerApps":true)" : "");
}

std::string AppAddress(const BenchCore& core) {
  std::string store = Slurp(core.base + "/fernwick/apps/installed-v2.json");
  auto at = store.find("\"address\": \"");
  if (at == std::string::npos) return "";
  at += 12;
  return store.substr(at, store.find('"', at) - at);
}

// The answer's header block, lower-cased, to a request on a connection of
// its own.
std::string HeaderOf(int port, const std::string& host, const std::string& target, const std::string& extra) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string raw;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "Connection: close\r\n\r\n";
    if (::write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      while (raw.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
      }
    }
  }
  ::close(fd);
  raw = raw.substr(0, raw.find("\r\n\r\n"));
  std::transform(raw.begin(), raw.end(), raw.begin(), [](unsigned char c) { return std::tolower(c); });
  return raw;
}

struct Target {
  int port;
  std::string host, extra;
};


}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int reps = argc > 2 ? std::max(10, std::atoi(argv[2])) : 600;
  const std::string key = fernwick::pageapps::WindowKey(kSecret, kID);
  const std::string window = "User-Agent: FernwickApp/1\r\nSec-Fetch-Dest: document\r\nCookie: wisp-window=" + key +
                             "\r\n";
  std::vector<double> ratios, lim_all, peer_all;
  for (int r = 0; r < rounds; ++r) {
    BenchCore limited("apppolicy", FERNWICK_BIN), peer("apppolicy-peer", FERNWICK_BIN);
    PutApp(limited, false);
    PutApp(peer, true);
    if (!limited.Start() || !peer.Start()) {
      fmt::print(stderr, "a core did not start: the peer cannot run\n");
      return 1;
    }
    const Target lt{limited.port, fmt::format("{}.localhost:{}", AppAddress(limited), limited.port), window};
    const Target pt{peer.port, fmt::format("{}.localhost:{}", AppAddress(peer), peer.port), window};
    if (r == 0) {
      const std::string lh = HeaderOf(lt.port, lt.host, "/notes/todo.html", window);
      const std::string ph = HeaderOf(pt.port, pt.host, "/notes/todo.html", window);
      if (lh.find("report-uri /_/blocked") == std::string::npos || ph.find("report-uri") != std::string::npos) {
        fmt::print(stderr, "the policy is not where it should be:\n{}\n--\n{}\n", lh, ph);
        return 1;
      }
    }
    LoopbackClient cl(lt.port), cp(pt.port);
    int i = 0;
    auto one = [&](LoopbackClient& c, const Target& t) {
      // Page loads and the site's refusal of a neighbour by turns.
      return (i % 2 == 0) ? c.TimedGet(t.host, "/notes/todo.html", t.extra, 200, kPage)
                         : c.TimedGet(t.host, "/notes/other.txt", t.extra, 403, 0);
    };
    std::vector<double> tl, tp;
    const bool lim_first = r % 2 == 0;
    for (; i < reps; ++i) {
      if (!TakeTurns(1, lim_first, [&] { return one(cl, lt); }, [&] { return one(cp, pt); }, &tl, &tp)) {
        fmt::print(stderr, "a request failed\n");
        return 1;
      }
    }
    double sl = 0, sp = 0;
    for (double v : tl) sl += v;
    for (double v : tp) sp += v;
    const double rate_l = 1000.0 * tl.size() / sl, rate_p = 1000.0 * tp.size() / sp;
    ratios.push_back(rate_l / rate_p);
    lim_all.insert(lim_all.end(), tl.begin(), tl.end());
    peer_all.insert(peer_all.end(), tp.begin(), tp.end());
    fmt::print("round {}: limited {:.0f}/s p50 {:.3f} ms p99 {:.3f} ms, peer {:.0f}/s p50 {:.3f} ms p99 {:.3f} ms, "
               "ratio {:.3f} (load {})\n",
               r + 1, rate_l, PercentileOf(tl, 0.5), PercentileOf(tl, 0.99), rate_p, PercentileOf(tp, 0.5),
               PercentileOf(tp, 0.99), ratios.back(), LoadAverages());
  }
  fmt::print("app-site requests, {} rounds of {} (load {}):\n", rounds, reps, LoadAverages());
  fmt::print("  with the reach policy: p50 {:.3f} ms, p99 {:.3f} ms\n", PercentileOf(lim_all, 0.5),
             PercentileOf(lim_all, 0.99));
  fmt::print("  danger setting on:     p50 {:.3f} ms, p99 {:.3f} ms\n", PercentileOf(peer_all, 0.5),
             PercentileOf(peer_all, 0.99));
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  fmt::print("  rate limited/peer: median {:.3f}, spread {:.3f}..{:.3f} (goal at least 0.9: {})\n", median,
             ratios.front(), ratios.back(), median >= 0.9 ? "met" : "missed");
  return 0;
}
