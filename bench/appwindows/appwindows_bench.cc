// The window manager's observations of the model against decoding the
// snapshots they observe.
//
// A snapshot with 200 waiting questions (the sample questions of every kind,
// copied under new ids), as the core's JSON bytes, arrives 10 times a second
// for 30 seconds a round, as a busy core sends them. For each: the bytes are
// decoded into a HostSnapshot (the peer, timed), its rev moved on, and
// handed to the app model; then Qt's events run the window manager's queued
// observation (ours, timed: appearance, the attention of every question
// against the last snapshot's, a dashboard open that waits), with no window
// open. Each round prints both medians, ours' p99 and the ratio with the
// load; the end prints the ratio's median and spread. Goal: at most 0.25.
//
//   build/main/bench/appwindows/bench_appwindows [rounds] [seconds]
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/loop/loop.h"
#include "app/model/raw_values.h"
#include "app/sample/sample_data.h"
#include "app/screens/shell/import_plugins.h"
#include "app/screens/shell/window_manager.h"
#include "bench/common/interleaved.h"
#include "bench/common/load.h"
#include "bench/common/push_host.h"
#include "lib/json/writer.h"

namespace {

using namespace fernwick;
using app::model::HostSnapshot;
namespace Sample = app::sample::SampleData;

constexpr size_t kQuestions = 200;
constexpr int kPerSecond = 10;


std::string SnapshotBytes() {
  HostSnapshot s = Sample::syncedWithTeams();
  s.requests.clear();
  s.waiting.clear();
  const auto kinds = app::model::AllCases<app::model::ProgramRequest::Kind>();
  for (size_t i = 0; i < kQuestions; ++i) {
    Sample::RequestSample q = Sample::request(kinds[i % kinds.size()]);
    q.request.id = "r" + std::to_string(i);
    q.request.attention = 1;
    q.item.id = "w" + std::to_string(i);
    q.item.subjectID = q.request.id;
    s.requests.push_back(std::move(q.request));
    s.waiting.push_back(std::move(q.item));
  }
  return *json::Write(s.ToJSON());
}

HostSnapshot Decode(const std::string& bytes) { return fernwick::bench::DecodeSnapshot(bytes, "bench_appwindows"); }

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication qapp(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  const std::string bytes = SnapshotBytes();
  const HostSnapshot probe = Decode(bytes);
  if (probe.requests.size() != kQuestions || probe.waiting.size() != kQuestions) {
    std::fprintf(stderr, "bench_appwindows: the snapshot holds %zu questions, %zu waiting items\n",
                 probe.requests.size(), probe.waiting.size());
    return 1;
  }

  base::FakeClock clock;
  app::loop::Loop loop(clock);
  auto host = std::make_shared<fernwick::bench::PushHost>();
  auto model = app::appmodel::AppModel::Make(loop, host, probe);
  app::screens::WindowManager windows(model, nullptr);
  int64_t rev = 0;

  std::vector<double> ratios, all;
  std::printf("%zu bytes: %zu waiting questions; %d rounds of %d s at %d snapshots/s\n", bytes.size(), kQuestions,
              rounds, seconds, kPerSecond);
  const auto period = std::chrono::milliseconds(1000 / kPerSecond);
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> ours, peer;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < seconds * kPerSecond; ++i) {
      std::this_thread::sleep_until(next);
      next += period;
      auto t0 = std::chrono::steady_clock::now();
      HostSnapshot s = Decode(bytes);
      peer.push_back(Since(t0));
      s.rev = ++rev;
      host->listener(s);
      loop.RunDue();
      t0 = std::chrono::steady_clock::now();
      QCoreApplication::processEvents();
      ours.push_back(Since(t0));
    }
    if (windows.requestPanel()) {
      std::fputs("bench_appwindows: a panel opened, so the attention counts were misread\n", stderr);
      return 1;
    }
    all.insert(all.end(), ours.begin(), ours.end());
    const auto o = fernwick::bench::Of(ours), p = fernwick::bench::Of(peer);
    ratios.push_back(o.median / p.median);
    std::printf("round %d: observations %.3f ms (p99 %.3f), decoding %.3f ms (p99 %.3f), ratio %.3f (load %s)\n",
                r + 1, o.median, fernwick::bench::PercentileOf(ours, 0.99), p.median,
                fernwick::bench::PercentileOf(peer, 0.99), ratios.back(), fernwick::bench::LoadAverages().c_str());
  }
  const auto ratio = fernwick::bench::Of(ratios);
  std::printf("observations: median %.3f ms, p99 %.3f ms\n", fernwick::bench::Of(all).median,
              fernwick::bench::PercentileOf(all, 0.99));
  std::printf("ratio median %.3f (spread %.3f to %.3f; goal at most 0.25), load %s\n", ratio.median, ratio.low,
              ratio.high, fernwick::bench::LoadAverages().c_str());
  return 0;
}
