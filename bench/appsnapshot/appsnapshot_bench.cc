// Reads one generated snapshot (1,000 documents, 200 folders, 100 installed
// apps with 20 activity entries each, 50 requests; about 1 MB) into the
// desktop app's WireSnapshot, and parses the same bytes with nlohmann/json,
// in turns within one run. Prints the median and spread of each and the
// ratio of the medians (nlohmann time / ours; above 1 means we are faster).
// Then converts the decoded snapshot into the app's HostSnapshot through the
// snapshot adapter (times seen in Europe/Berlin), against nlohmann/json
// parsing the same bytes in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/coding/document.h"
#include "app/hostwire/snapshot_adapter.h"
#include "app/records/host_wire_coding.h"
#include "app/records/snapshot.h"
#include "bench/common/sample_folder.h"

namespace fernwick::app::records {
namespace {

WireSnapshot MakeSnapshot() {
  WireSnapshot s;
  s.v = 1;
  s.rev = 4242;
  s.epoch = "00112233aabbccdd";
  s.host = WireHostState{.version = "2.3.0", .os = "linux", .port = 4711,
                         .dashboardURL = "http://fernwick.localhost:4711/", .service = "running",
                         .can = {{"folder.serve", true}, {"prefs.set", true}, {"app.open", true}},
                         .appsAvailable = true};
  const base::SysTime t0 = base::FromUnixSeconds(1740821405);
  for (int i = 0; i < 1000; ++i) {
    s.documents.push_back(WireDocument{
        .id = fmt::format("d{:05}", i), .name = fmt::format("page {} — spring plan.html", i),
        .place = fmt::format("~/notes/project-{}", i % 37),
        .folderID = i % 3 == 0 ? std::optional<std::string>() : fmt::format("f{}", i % 200),
        .url = i % 5 == 0 ? fmt::format("http://page-{}.localhost:4711/page%20{}.html", i, i) : "",
        .openNow = i % 5 == 0, .openedAt = t0 + std::chrono::milliseconds(i * 1013),
        .fileMissing = i % 97 == 0, .versionsKept = i % 11});
  }
  for (int i = 0; i < 200; ++i) {
    WireFolder f = fernwick::bench::SampleFolder(i);
    f.can = WireFolderCan{.serve = i % 2 == 1, .stopServing = i % 2 == 0, .stopTrusting = true, .openWorkspace = true};
    f.why.serve = WireReason{"already-served", "This folder is already served under its own name."};
    if (i % 4 == 0) f.why.sync = WireReason{"not-from-account", "This folder is not from your account."};
    s.folders.push_back(std::move(f));
  }
  for (int i = 0; i < 50; ++i) {
    WireRequest r;
    r.id = fmt::format("r{}", i);
    r.kind = i % 2 ? "folderRead" : "appPower";
    r.revision = 1 + i % 3;
    r.document = fmt::format("/home/alice/notes/page {}.html", i);
    r.folder = "/home/alice/data";
    r.path = "/home/alice/data";
    r.detail = i % 2 ? "" : "Tea Timer";
    r.answers = {"deny", "allow-once", "trust-folder"};
    r.attention = i % 4;
    if (i % 5 == 0) {
      r.codeChange = model::CodeChange{.added = {"files", "ai"}, .scripts = 2, .diff = {"- <p>a</p>", "+ <p>b</p>"},
                                       .held = {"files"}};
    }
    s.requests.push_back(std::move(r));
    s.waiting.push_back(WireWaitingItem{.id = fmt::format("w-r{}", i), .kind = "programRequest", .pane = "folders",
                                        .earnsDot = true, .title = "A page asks to read a folder.",
                                        .detail = "~/data", .subjectID = fmt::format("r{}", i)});
  }
  s.counts = WireCounts{.total = 50, .byPane = {{"folders", 50}, {"programs", 0}, {"sync", 0}, {"advanced", 0}},
                        .dot = true};
  s.sync = WireSyncState{.lastFinishedAt = t0};
  s.update = WireUpdateState{.current = "2.3.0", .checkedAt = t0, .automatic = true, .checking = false,
                             .downloadURL = "", .downloading = ""};
  s.preferences = WirePreferences{.openAtLogin = true, .openAtLoginChosen = true, .appearance = "system",
                                  .aiEditTool = "claude"};
  s.installedApps.emplace();
  for (int i = 0; i < 100; ++i) {
    WireInstalledApp a;
    a.id = fmt::format("{:016x}", 0xa1b2c3d4e5f60000ULL + i);
    a.name = fmt::format("App {}", i);
    a.path = fmt::format("/home/alice/Apps/app-{}.html", i);
    a.origin = "mine";
    a.launcher = fmt::format("/home/alice/.local/share/applications/app-{}.desktop", i);
    a.kept = std::vector<WireKeptRoot>{{"s1", "data", "/home/alice/data", "directory"}};
    a.never = std::vector<std::string>{"clipboard"};
    a.activity.emplace();
    for (int k = 0; k < 20; ++k) {
      WireAppActivity e{.at = fmt::format("2025-03-01T09:{:02}:{:02}Z", k, i % 60), .kind = "command"};
      e.phase = k % 2 ? "start" : "end";
      e.run = fmt::format("u{}", k);
      e.argv = std::vector<std::string>{"/usr/bin/rsync", "--archive", "--delete", "--exclude=*.tmp",
                                        fmt::format("/home/alice/data/project-{}/drafts/", k),
                                        fmt::format("/home/alice/backup/project-{}/drafts/", k)};
      e.root = fmt::format("/home/alice/data/project-{}", k);
      if (k % 2 == 0) {
        e.end = "exited";
        e.exit = 0;
        e.ms = 1500 + k;
      }
      a.activity->push_back(std::move(e));
    }
    a.codeState = "accepted";
    a.owner = "yours";
    s.installedApps->push_back(std::move(a));
  }
  s.runningNow.emplace();
  s.pageGrants.emplace();
  s.readAccess.emplace();
  s.offline = WireOfflineState{.available = true, .bytes = 5000000, .files = 12};
  return s;
}

struct Spread {
  double median, min, max;
};

Spread Of(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t.front(), t.back()};
}

int Run() {
  const std::string text = HostWireCoding::Encode(MakeSnapshot());
  std::printf("snapshot: %zu bytes\n", text.size());
  auto check = HostWireCoding::Decode<WireSnapshot>(text);
  if (!check) {
    std::fprintf(stderr, "the snapshot does not read: %s\n", check.error().message().c_str());
    return 1;
  }
  if (check->installedApps->size() != 100 || nlohmann::json::parse(text)["installedApps"].size() != 100) {
    std::fprintf(stderr, "the two readers disagree\n");
    return 1;
  }
  constexpr int kReps = 31;
  std::vector<double> ours, peer, parse, adapt;
  const WireSnapshot decoded = *check;
  const auto zone = app::hostwire::TimeZone::Named("Europe/Berlin").value_or(app::hostwire::TimeZone::UTC());
  const base::SysTime now = base::FromUnixSeconds(1740821405 + 3600);
  size_t sink = 0;
  auto seconds = [](auto&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (int i = 0; i < kReps; ++i) {
    ours.push_back(seconds([&] { sink += HostWireCoding::Decode<WireSnapshot>(text)->documents.size(); }));
    peer.push_back(seconds([&] { sink += nlohmann::json::parse(text).size(); }));
    parse.push_back(seconds([&] { sink += coding::ParseDocument(text)->object().size(); }));
    adapt.push_back(seconds([&] {
      sink += app::hostwire::HostSnapshotAdapter::snapshot(decoded, now, zone).documents.size();
    }));
  }
  Spread o = Of(ours), p = Of(peer);
  std::printf("WireSnapshot  median %7.2f ms (min %7.2f, max %7.2f)\n", o.median * 1e3, o.min * 1e3, o.max * 1e3);
  std::printf("nlohmann/json median %7.2f ms (min %7.2f, max %7.2f)\n", p.median * 1e3, p.min * 1e3, p.max * 1e3);
  Spread t = Of(parse);
  std::printf("of which lib/json's value tree alone: median %7.2f ms\n", t.median * 1e3);
  std::printf("ratio %.2fx (nlohmann / ours, medians; goal 2x)\n", p.median / o.median);
  Spread a = Of(adapt);
  std::printf("HostSnapshot adapter median %7.2f ms (min %7.2f, max %7.2f)\n", a.median * 1e3, a.min * 1e3,
              a.max * 1e3);
  std::printf("adapter ratio %.2fx (nlohmann parse / adapter, medians; goal 0.5x)\n", p.median / a.median);
  return sink == 0 ? 1 : 0;
}

}  // namespace
}  // namespace fernwick::app::records

int main() { return fernwick::app::records::Run(); }
