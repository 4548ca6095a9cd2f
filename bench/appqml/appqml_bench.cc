// The QML face of the app model against decoding alone.
//
// One snapshot of 500 folders, 200 installed apps and 100 waiting items
// (the sample snapshots' own records, copied under new ids), as the core's
// JSON bytes. Ours: the bytes decoded into a HostSnapshot with one folder
// and one waiting item changed (a change as the core sends it), applied to
// an app model and made into the QML values of a Model over it (what a
// window pays for every change; unchanged records keep their values). Peer:
// the same bytes decoded into a HostSnapshot alone. Interleaved within each
// round, several rounds; each round prints both medians, the p99 of ours
// and the ratio with the load; the end prints the ratio's median and
// spread. Goal: at most 2x, and under 8 ms. Beside them, cold: a new
// window's first values of the whole snapshot, once a round.
//
//   build/main/bench/appqml/bench_appqml [rounds] [reps]
#include <QCoreApplication>
#include <QJSEngine>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/loop/loop.h"
#include "app/sample/sample_data.h"
#include "app/screens/model/model_object.h"
#include "bench/common/interleaved.h"
#include "bench/common/load.h"
#include "bench/common/push_host.h"
#include "lib/json/writer.h"

namespace {

using namespace fernwick;
using app::model::HostSnapshot;
namespace Sample = app::sample::SampleData;


template <class T>
std::vector<T> Grow(const std::vector<T>& from, size_t count, const char* prefix) {
  std::vector<T> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    T t = from[i % from.size()];
    t.id = prefix + std::to_string(i);
    out.push_back(std::move(t));
  }
  return out;
}

// The first sample snapshot's list that is not empty.
template <class T>
std::vector<T> Sampled(std::vector<T> HostSnapshot::*list) {
  for (const HostSnapshot* s : {&Sample::syncedWithTeams(), &Sample::servedFolder(), &Sample::trustedFolder(),
                                &Sample::fiveDocuments(), &Sample::localUser()})
    if (!(s->*list).empty()) return s->*list;
  std::fputs("bench_appqml: no sample snapshot holds one of the lists\n", stderr);
  std::exit(1);
}

std::string SnapshotBytes() {
  HostSnapshot s = Sample::syncedWithTeams();
  s.folders = Grow(Sampled(&HostSnapshot::folders), 500, "f");
  s.installedApps = Grow(Sampled(&HostSnapshot::installedApps), 200, "a");
  s.waiting = Grow(Sampled(&HostSnapshot::waiting), 100, "w");
  return *json::Write(s.ToJSON());
}

HostSnapshot Decode(const std::string& bytes) { return fernwick::bench::DecodeSnapshot(bytes, "bench_appqml"); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  const std::string bytes = SnapshotBytes();
  const HostSnapshot probe = Decode(bytes);
  if (probe.folders.size() != 500 || probe.installedApps.size() != 200 || probe.waiting.size() != 100) {
    std::fprintf(stderr, "bench_appqml: the snapshot holds %zu folders, %zu apps, %zu waiting items\n",
                 probe.folders.size(), probe.installedApps.size(), probe.waiting.size());
    return 1;
  }

  base::FakeClock clock;
  app::loop::Loop loop(clock);
  auto host = std::make_shared<fernwick::bench::PushHost>();
  auto model = app::appmodel::AppModel::Make(loop, host, HostSnapshot{});
  QJSEngine engine;
  app::screens::ModelObject face(model, engine);
  int64_t rev = 0;

  std::vector<double> ratios, all, cold;
  std::printf("%zu bytes: 500 folders, 200 apps, 100 waiting items; %d rounds of %d\n", bytes.size(), rounds, reps);
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> ours, peer;
    size_t sink = 0;
    const bool oursFirst = r % 2 == 0;
    fernwick::bench::TakeTurns(
        reps, oursFirst,
        [&] {
          auto t0 = std::chrono::steady_clock::now();
          HostSnapshot s = Decode(bytes);
          s.rev = ++rev;
          s.folders[static_cast<size_t>(rev) % s.folders.size()].name += " (renamed)";
          s.waiting[static_cast<size_t>(rev) % s.waiting.size()].title += " again";
          host->listener(s);
          sink += static_cast<size_t>(face.snapshot().property("folders").property("length").toInt());
          return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        },
        [&] {
          auto t0 = std::chrono::steady_clock::now();
          HostSnapshot s = Decode(bytes);
          sink += s.folders.size();
          return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        },
        &ours, &peer);
    if (sink == 0) std::puts("");
    {
      auto t0 = std::chrono::steady_clock::now();
      app::screens::ModelObject fresh(model, engine);
      cold.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    all.insert(all.end(), ours.begin(), ours.end());
    const auto o = fernwick::bench::Of(ours), p = fernwick::bench::Of(peer);
    ratios.push_back(o.median / p.median);
    std::printf("round %d: applied and made %.2f ms (p99 %.2f), decoded alone %.2f ms, ratio %.2f (load %s)\n", r + 1,
                o.median, fernwick::bench::PercentileOf(ours, 0.99), p.median, ratios.back(),
                fernwick::bench::LoadAverages().c_str());
  }
  const auto ratio = fernwick::bench::Of(ratios);
  std::printf("applied and made: median %.2f ms, p99 %.2f ms (goal under 8)\n", fernwick::bench::Of(all).median,
              fernwick::bench::PercentileOf(all, 0.99));
  const auto c = fernwick::bench::Of(cold);
  std::printf("cold, a new window's first values: median %.2f ms (spread %.2f to %.2f)\n", c.median, c.low, c.high);
  std::printf("ratio median %.2f (spread %.2f to %.2f; goal at most 2), load %s\n", ratio.median, ratio.low,
              ratio.high, fernwick::bench::LoadAverages().c_str());
  return 0;
}
