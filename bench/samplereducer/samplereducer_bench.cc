// The sample reducer against copying a snapshot.
//
// Ours: 10,000 random actions applied one after the other to the
// synced-with-teams sample snapshot, each to a copy of the last result, as
// the sample host does. Peer: copying the same snapshot 10,000 times (the
// floor every apply pays). Several interleaved rounds; the ratio of the
// medians is printed with the load. Goal: at most 3x, so no action copies
// the snapshot again or grows quadratic.
//
//   build/main/bench/samplereducer/bench_samplereducer [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/load.h"
#include "app/preview/sample_reducer.h"
#include "app/sample/sample_data.h"

namespace {

using fernwick::app::hostwire::HostAction;
using fernwick::app::model::HostSnapshot;
namespace Sample = fernwick::app::sample::SampleData;
namespace Reducer = fernwick::app::preview::SampleReducer;
using A = HostAction;

constexpr int kActions = 10000;

// Random actions over the snapshot's own ids and a few that nothing has, so
// most of them find what they name; paths come from a small pool, so the
// folder list stays near its size.
std::vector<HostAction> RandomActions(const HostSnapshot& s, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  std::vector<std::string> folders = {"nope"}, programs = {"nope"}, waiting = {"nope"}, tools = {"nope"};
  for (const auto& f : s.folders) folders.push_back(f.id);
  for (const auto& p : s.programs) programs.push_back(p.id);
  for (const auto& w : s.waiting) waiting.push_back(w.id);
  for (const auto& t : s.preferences.aiEditTools) tools.push_back(t.id);
  const std::vector<std::string> paths = {"~/Documents", "~/Documents/Notes/Sub", "~/Sites/blog", "~/Dropbox/Site"};
  const std::vector<std::string> models = {"gemini-4-neon", "gemini-4-argon", "gpt-6-astra", "x"};
  std::vector<HostAction> out;
  out.reserve(kActions);
  for (int i = 0; i < kActions; ++i) {
    const bool on = rng() % 2;
    switch (rng() % 16) {
      case 0: out.push_back(A{A::setServed{pick(folders), on}}); break;
      case 1: out.push_back(A{A::setSynced{pick(folders), on}}); break;
      case 2: out.push_back(A{A::trustFolder{"Folder", pick(paths), {}}}); break;
      case 3: out.push_back(A{A::serveFolder{pick(paths), "", on}}); break;
      case 4: out.push_back(A{A::markSeen{{pick(waiting), pick(waiting)}}}); break;
      case 5: out.push_back(A{A::setSyncPaused{on}}); break;
      case 6: out.push_back(A{A::removeProgramAccess{pick(programs), "notes.fernwick"}}); break;
      case 7: out.push_back(A{A::askProgramAgain{pick(programs), "notes.fernwick"}}); break;
      case 8: out.push_back(A{A::setAIEditModel{pick(tools), models[rng() % models.size()]}}); break;
      case 9: out.push_back(A{A::setAppearance{on ? fernwick::app::model::Appearance::dark
                                                 : fernwick::app::model::Appearance::light}}); break;
      case 10: out.push_back(A{A::setOfflineCopies{on}}); break;
      case 11: out.push_back(A{A::setUpTeamFolder{pick(folders), "", false, false}}); break;
      case 12: out.push_back(A{A::relinkFolder{pick(folders), pick(paths), {}}}); break;
      case 13: out.push_back(A{A::openDocument{"index"}}); break;
      case 14: out.push_back(A{A::connectSample{}}); break;
      default: out.push_back(A{A::answer{"req-todo", 0, "allow", "", ""}}); break;
    }
  }
  return out;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const HostSnapshot& start = Sample::syncedWithTeams();
  std::vector<double> ours, peer, ratios;
  size_t folders = 0;
  for (int r = 0; r < rounds; ++r) {
    const std::vector<HostAction> actions = RandomActions(start, 1234 + r);

    auto t0 = std::chrono::steady_clock::now();
    HostSnapshot s = start;
    for (const HostAction& a : actions) s = Reducer::apply(a, s);
    auto t1 = std::chrono::steady_clock::now();
    folders = s.folders.size();

    size_t sink = 0;
    auto t2 = std::chrono::steady_clock::now();
    for (int i = 0; i < kActions; ++i) {
      HostSnapshot copy = start;
      sink += copy.folders.size();
    }
    auto t3 = std::chrono::steady_clock::now();
    if (sink == 0) std::puts("");

    ours.push_back(Seconds(t1 - t0));
    peer.push_back(Seconds(t3 - t2));
    ratios.push_back(ours.back() / peer.back());
    std::printf("round %d: apply %.1f ms, copy %.1f ms, ratio %.2f (load %s)\n", r + 1, ours.back() * 1e3,
                peer.back() * 1e3, ratios.back(), fernwick::bench::LoadAverages().c_str());
  }
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%d actions on syncedWithTeams (%zu folders at the end), %d rounds\n", kActions, folders, rounds);
  std::printf("apply median %.1f ms, copy median %.1f ms\n", Median(ours) * 1e3, Median(peer) * 1e3);
  std::printf("ratio median %.2f (spread %.2f to %.2f; goal at most 3), load %s\n", Median(ratios), *lo, *hi,
              fernwick::bench::LoadAverages().c_str());
  return 0;
}
