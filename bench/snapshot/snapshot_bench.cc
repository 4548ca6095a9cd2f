// Build plus the snapshot's JSON for a large core (200 documents, 50 folders
// of which 10 are served, 100 installed apps, 16 requests), against
// nlohmann/json dumping the same snapshot already held as a json value, in
// the same run. Prints the median and spread of each and the ratio of the
// medians, ours / nlohmann. Ours builds the snapshot too, where the peer only
// writes a value already built: the goal is at most 2x.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "bench/common/interleaved.h"
#include "core/shell/planner/snapshot.h"

namespace {

using namespace fernwick::appcore;

Facts LargeFacts() {
  Facts f;
  f.now = Time(std::chrono::seconds(1800000000));
  f.rev = 7;
  f.epoch = "0123456789abcdef";
  f.home = "/home/ann";
  f.host = {.version = "2.3.0", .os = "linux", .port = 8421, .service = "running", .apps_available = true,
            .implemented = {"document.open", "file.open", "folder.trust", "host.quit", "folder.serve"}};
  for (int i = 0; i < 50; ++i) {
    FolderFact x{.id = fmt::format("{:016x}", 0xf000 + i),
                 .name = fmt::format("Folder {}", i),
                 .path = fmt::format("/home/ann/Work/Folder {}", i),
                 .origin = {.kind = i % 5 == 0 ? "team" : "local", .team = i % 5 == 0 ? "design" : ""},
                 .trusted = true,
                 .served = i < 10,
                 .served_name = i < 10 ? fmt::format("site-{}", i) : "",
                 .on_this_computer = true,
                 .document_count = i,
                 .storage_bytes = 1000 * i};
    f.folders.push_back(std::move(x));
  }
  for (int i = 0; i < 200; ++i) {
    f.documents.push_back({.id = fmt::format("d{:015x}", i),
                           .name = fmt::format("page-{}.html", i),
                           .path = fmt::format("/home/ann/Work/Folder {}/page-{}.html", i % 50, i),
                           .folder_id = f.folders[i % 50].id,
                           .opened_at = Time(std::chrono::seconds(1799000000 + i) + std::chrono::milliseconds(i)),
                           .versions_kept = i % 7});
  }
  for (int i = 0; i < 100; ++i) {
    f.installed_apps.push_back({.id = fmt::format("app{}", i),
                                .name = fmt::format("App {}", i),
                                .path = fmt::format("/home/ann/Apps/app-{}.html", i),
                                .origin = "mine",
                                .launcher = fmt::format("/home/ann/.local/share/applications/app-{}.desktop", i),
                                .kept = {{"r", "Notes", "/home/ann/Notes", "folder"}},
                                .activity = {{.at = "2027-01-15T08:00:00Z", .kind = "power", .power = "ai", .reads = 3}},
                                .allowed = {{"ai", std::nullopt}}});
  }
  for (int i = 0; i < 16; ++i) {
    f.requests.push_back({.id = fmt::format("q{}", i),
                          .kind = i % 2 ? "folderRead" : "appPower",
                          .revision = static_cast<uint64_t>(i),
                          .document = fmt::format("/home/ann/Work/Folder 1/page-{}.html", i),
                          .folder = "/home/ann/Work/Folder 1",
                          .detail = "App",
                          .power = "ai"});
  }
  return f;
}

using fernwick::bench::Interleaved;
using fernwick::bench::Stats;

}  // namespace

int main() {
  const Facts facts = LargeFacts();
  const std::string text = SnapshotJSON(Build(facts));
  const nlohmann::ordered_json peer = nlohmann::ordered_json::parse(text);
  if (peer.dump() != text) {
    std::fprintf(stderr, "nlohmann's dump differs from the snapshot's JSON\n");
  }
  std::printf("snapshot: %zu bytes\n", text.size());
  constexpr int kReps = 301;
  size_t sink = 0;
  const Snapshot built = Build(facts);
  auto [build_only, json_only] = Interleaved([&] { sink += Build(facts).documents.size(); },
                                             [&] { sink += SnapshotJSON(built).size(); }, kReps);
  auto [ours, dump] = Interleaved([&] { sink += SnapshotJSON(Build(facts)).size(); },
                                  [&] { sink += peer.dump().size(); }, kReps);
  std::printf("Build+JSON  median %.3f ms (min %.3f, max %.3f)\n", ours.median, ours.low, ours.high);
  std::printf("  Build     median %.3f ms, JSON alone median %.3f ms\n", build_only.median, json_only.median);
  std::printf("nlohmann    median %.3f ms (min %.3f, max %.3f)\n", dump.median, dump.low, dump.high);
  const double ratio = ours.median / dump.median;
  std::printf("ratio ours/nlohmann %.2fx (goal at most 2x: %s)\n", ratio, ratio <= 2.0 ? "met" : "missed");
  return sink == 0;
}
