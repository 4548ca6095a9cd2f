// A click on the tray item to the panel's first frame, against showing an
// empty kit window (TesselRoot) of the same size to its first frame.
//
// The model holds the fiveDocuments sample with two of its questions
// waiting. Ours: the tray item's click (the waiting items marked seen, the
// panel made, its content laid out, placed and shown) until the window has
// drawn its first frame; then it is closed and deleted. The peer: a window
// of the same engine with only an empty TesselRoot, the panel's size, made
// and shown until its first frame, then deleted. The first of each in the
// process (QML compiled, the kit's images loaded) is timed once, before the
// rounds; each round then takes turns, the first of each pair alternating,
// and prints both medians, ours' p99 and the ratio with the load; the end
// prints the warm ratio's median and spread. Goal: at most 3 warm.
//
//   QT_QPA_PLATFORM=offscreen build/main/bench/apppanel/bench_apppanel [rounds] [reps]
#include <QApplication>
#include <QQmlComponent>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/sample/sample_data.h"
#include "app/screens/shell/import_plugins.h"
#include "app/screens/shell/status_item_controller.h"
#include "app/screens/shell/window_manager.h"
#include "bench/common/interleaved.h"
#include "bench/common/load.h"
#include "bench/common/push_host.h"

namespace {

using namespace fernwick;
namespace Sample = app::sample::SampleData;

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs Qt's events until the window has drawn a frame; false after 10 s.
bool FirstFrame(QQuickWindow* w) {
  bool drawn = false;
  auto c = QObject::connect(w, &QQuickWindow::frameSwapped, [&] { drawn = true; });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!drawn && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QObject::disconnect(c);
  return drawn;
}

void Drain() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("QT_QUICK_BACKEND")) ::setenv("QT_QUICK_BACKEND", "software", 1);
  QApplication qapp(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;

  app::model::HostSnapshot snapshot = Sample::fiveDocuments();
  for (auto kind : {app::model::ProgramRequest::Kind::unknownDocument, app::model::ProgramRequest::Kind::installApp}) {
    Sample::RequestSample q = Sample::request(kind);
    snapshot.requests.push_back(std::move(q.request));
    snapshot.waiting.push_back(std::move(q.item));
  }
  base::FakeClock clock;
  app::loop::Loop loop(clock);
  auto host = std::make_shared<fernwick::bench::PushHost>();
  auto model = app::appmodel::AppModel::Make(loop, host, snapshot);
  app::screens::WindowManager windows(model, nullptr);
  app::screens::StatusItemController tray(model, windows, true);
  const QPoint click(640, 20);

  // Ours: the click to the panel's first frame; -1 when it never drew.
  QSize size;
  auto ours = [&]() -> double {
    const auto t0 = std::chrono::steady_clock::now();
    tray.clicked(click);
    QQuickWindow* w = tray.panel();
    if (!w || !FirstFrame(w)) return -1;
    const double ms = Since(t0);
    size = w->size();
    tray.closePanel();
    Drain();
    return ms;
  };
  // The peer: an empty kit window of the panel's size to its first frame.
  QQmlComponent empty(&windows.engine());
  auto peer = [&]() -> double {
    const auto t0 = std::chrono::steady_clock::now();
    if (empty.isNull())
      empty.setData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Window\nimport Tessel\n"
                                      "Window { flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint\n"
                                      "  TesselRoot { fillsWindow: true } }\n"),
                    QUrl::fromLocalFile(QStringLiteral("/bench/EmptyPanel.qml")));
    std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(empty.create()));
    if (!w) {
      std::fprintf(stderr, "bench_apppanel: the empty window did not load: %s\n", qUtf8Printable(empty.errorString()));
      return -1;
    }
    w->resize(size);
    w->setPosition(app::screens::PanelOrigin(click, size, QRect(0, 0, 1280, 1024)));
    w->show();
    if (!FirstFrame(w.get())) return -1;
    const double ms = Since(t0);
    w.reset();
    Drain();
    return ms;
  };

  const double firstOurs = ours();
  const double firstPeer = peer();
  if (firstOurs < 0 || firstPeer < 0) {
    std::fputs("bench_apppanel: a window never drew its first frame\n", stderr);
    return 1;
  }
  std::printf("panel %dx%d; first: click to panel %.2f ms, empty window %.2f ms, ratio %.2f (load %s)\n",
              size.width(), size.height(), firstOurs, firstPeer, firstOurs / firstPeer,
              fernwick::bench::LoadAverages().c_str());

  std::vector<double> ratios, all;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> to, tp;
    if (!fernwick::bench::TakeTurns(reps, r % 2 == 0, ours, peer, &to, &tp)) {
      std::fputs("bench_apppanel: a window never drew its first frame\n", stderr);
      return 1;
    }
    all.insert(all.end(), to.begin(), to.end());
    const auto o = fernwick::bench::Of(to), p = fernwick::bench::Of(tp);
    ratios.push_back(o.median / p.median);
    std::printf("round %d: click to panel %.2f ms (p99 %.2f), empty window %.2f ms (p99 %.2f), ratio %.2f (load %s)\n",
                r + 1, o.median, fernwick::bench::PercentileOf(to, 0.99), p.median,
                fernwick::bench::PercentileOf(tp, 0.99), ratios.back(), fernwick::bench::LoadAverages().c_str());
  }
  const auto ratio = fernwick::bench::Of(ratios);
  std::printf("warm click to panel: median %.2f ms, p99 %.2f ms\n", fernwick::bench::Of(all).median,
              fernwick::bench::PercentileOf(all, 0.99));
  std::printf("warm ratio median %.2f (spread %.2f to %.2f; goal at most 3), load %s\n", ratio.median, ratio.low,
              ratio.high, fernwick::bench::LoadAverages().c_str());
  return 0;
}
