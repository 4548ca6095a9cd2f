// The shell builds a snapshot for every publication, and with sync connected
// each one takes the sync part of the facts: every synced folder's state
// from the newest report and today's counts from its history. Ours: a core
// with 50 served folders that sync, each with 5000 history entries (half of
// them today) and a session report; the peer: the same core disconnected
// (the same 50 folders and sessions, no account). Both build the facts, the
// snapshot and its JSON. Rounds alternate the two so both meet the same load;
// each prints both cores' p50 and p99 and the load averages.
//
//   build/main/bench/sync/bench_sync [rounds]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/interleaved.h"
#include "core/history/versions/store.h"
#include "core/program/app_state/app.h"
#include "core/system/config/config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "lib/http/server.h"
#include "core/program/sync/facts.h"
#include "core/program/sync/state.h"
#include "core/shell/planner/snapshot.h"
#include "core/sync/history/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"

namespace {

namespace fp = base::filepath;
using namespace fernwick;

constexpr int kFolders = 50, kEntries = 5000;

std::string FolderID(int i) { return fmt::format("{:016x}", 0xa000000000000000ull + i); }

// sync.json with 50 rows and sessions; connected or not.
std::string Record(bool connected) {
  std::string rows, sessions;
  for (int i = 0; i < kFolders; i++) {
    if (i) rows += ",", sessions += ",";
    rows += fmt::format(R"({{"accountId":{},"kind":"team","username":"team{}","displayName":"Team {}","role":"editor",)"
                        R"("folderId":"{}","sync":{{"enabled":true,"reason":null}}}})",
                        100 + i, i, i, FolderID(i));
    sessions += fmt::format(R"({{"id":"s{}","rootId":"{}","accountId":{},"kind":"team","enabled":true,)"
                            R"("cached":{{"username":"team{}","displayName":"","role":"editor"}},"paused":null}})",
                            i, FolderID(i), 100 + i, i);
  }
  const std::string account =
      connected ? R"({"actorId":42,"username":"alice","keySuffix":"aaaa","connectedAt":"2024-05-01T10:00:00Z"})" : "null";
  return fmt::format(R"({{"v":1,"deviceId":"d","account":{},"accounts":[{}],"syncSessions":[{}]}})", account, rows,
                     sessions);
}

struct Core {
  hoststate::Runtime rt;
  hoststate::App a;
};

bool Prepare(Core& c, const std::string& dir, bool connected) {
  if (!base::MkdirAll(fp::Join(dir, "sync-history"))) return false;
  if (!base::WriteFile(fp::Join(dir, "sync.json"), Record(connected))) return false;
  const std::string today = base::FormatRFC3339(std::chrono::system_clock::now());
  for (int i = 0; i < kFolders; i++) {
    std::string lines;
    for (int n = 0; n < kEntries; n++) {
      synchistory::Entry e{fmt::format("e{}", n), n % 2 ? today : "2024-05-01T10:00:00Z",
                           n % 3 ? "downloaded" : "uploaded", fmt::format("pages/p{}.html", n), "download"};
      lines += synchistory::EntryLine(e) + "\n";
    }
    if (!base::WriteFile(fp::Join(dir, "sync-history/" + FolderID(i) + ".jsonl"), lines)) return false;
  }
  c.rt.config_dir = dir;
  c.a.rt = &c.rt;
  servicelink::SyncReport report;
  for (int i = 0; i < kFolders; i++) {
    servicelink::SyncSessionReport x;
    x.sessionId = fmt::format("s{}", i);
    x.rootId = FolderID(i);
    x.status = "idle";
    x.pendingCount = i % 3;
    x.blocked = i % 4;
    x.lastSyncAt = "2024-05-02T10:00:00Z";
    report.sessions.push_back(std::move(x));
  }
  hostsync::Of(c.a).last = std::move(report);
  return true;
}

size_t Snapshot(Core& c) {
  appcore::Facts f;
  f.now = std::chrono::system_clock::now();
  for (int i = 0; i < kFolders; i++) {
    f.folders.push_back({.id = FolderID(i), .name = fmt::format("team{}", i), .path = fmt::format("/home/a/team{}", i),
                         .trusted = true, .served = true});
  }
  hostsync::GatherSyncFacts(c.a, f);
  return appcore::SnapshotJSON(appcore::Build(f)).size();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  setenv("FERNWICK_SECRET_STORE", "file", 1);
  auto tmp = base::MakeTempDir("fw-bench-sync-");
  if (!tmp) return 1;
  static Core on, off;
  if (!Prepare(on, fp::Join(*tmp, "on"), true) || !Prepare(off, fp::Join(*tmp, "off"), false)) return 1;
  // Cold: the first snapshot reads sync.json and every history file.
  auto t0 = std::chrono::steady_clock::now();
  const size_t size = Snapshot(on);
  const double cold = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  Snapshot(off);
  std::printf("cold: the first connected snapshot (%zu bytes) took %.1f ms, reading 50 histories\n", size, cold);
  // Each round times kReps snapshots of each core in turn; the ratio is of
  // the two medians.
  constexpr int kReps = 101;
  auto time = [](auto&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> ratios;
  std::printf("round  ours ms (p50/p99)  peer ms (p50/p99)  ratio  load\n");
  for (int r = 0; r < rounds; r++) {
    volatile size_t sink = 0;
    std::vector<double> ours, peer;
    for (int i = 0; i < kReps; i++) {
      ours.push_back(time([&] { sink = sink + Snapshot(on); }));
      peer.push_back(time([&] { sink = sink + Snapshot(off); }));
    }
    const double p50 = bench::PercentileOf(ours, 0.5), peer50 = bench::PercentileOf(peer, 0.5);
    ratios.push_back(p50 / peer50);
    std::printf("%5d  %6.3f / %6.3f    %6.3f / %6.3f    %5.2fx  %s\n", r + 1, p50, bench::PercentileOf(ours, 0.99),
                peer50, bench::PercentileOf(peer, 0.99), ratios.back(), fernwick::bench::LoadAverages().c_str());
  }
  const bench::Stats s = bench::Of(ratios);
  std::printf("ratio connected/disconnected: median %.2fx (min %.2f, max %.2f) over %d rounds of %d snapshots "
              "(goal at most 1.2x: %s)\n",
              s.median, s.low, s.high, rounds, kReps, s.median <= 1.2 ? "met" : "missed");
  (void)base::RemoveAll(*tmp);
  return 0;
}
