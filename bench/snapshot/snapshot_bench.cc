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
#include "bench/common/large_facts.h"
#include "core/shell/planner/snapshot.h"

namespace {

using namespace fernwick::appcore;

using fernwick::bench::Interleaved;
using fernwick::bench::LargeFacts;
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
