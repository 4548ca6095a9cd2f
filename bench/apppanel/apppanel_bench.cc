// A click on the tray item to the panel's first frame, against showing an
// empty kit window (TesselRoot) of the same size to its first frame.
//
// The model holds the fiveDocuments sample with two of its questions
// waiting. Ours: the tray item's click (the waiting items marked seen, the
// panel placed and shown) until the window has drawn its first frame; then
// it is closed and deleted. Before each click the app is left idle until
// it has made its next panel, as it is between a person's clicks; how long
// that idle work took is printed beside. The peer: a window of the same
// engine with only an empty TesselRoot, the panel's size, made and shown
// until its first frame, then deleted.
//
// First (cold): each side's first in a process of its own (ours after the
// app's start has settled, the peer's window the first the process shows),
// the two kinds of process taking turns; their medians, p99s and ratios.
// Warm: in one process, the rounds take turns, the first of each pair
// alternating, and print both medians and p99s and the ratios with the
// load; the end prints the warm ratio's median and spread. Goal: at most 3.
//
//   QT_QPA_PLATFORM=offscreen build/main/bench/apppanel/bench_apppanel [rounds] [reps] [first runs]
#include <QApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/loop/loop.h"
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
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Runs Qt's events until done() holds; false after 10 s.
template <typename F>
bool RunUntil(F&& done) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Runs Qt's events until the window has drawn a frame; false after 10 s.
bool FirstFrame(QQuickWindow* w) {
  bool drawn = false;
  auto c = QObject::connect(w, &QQuickWindow::frameSwapped, [&] { drawn = true; });
  const bool ok = RunUntil([&] { return drawn; });
  QObject::disconnect(c);
  return ok;
}

void Drain() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

const QPoint kClick(640, 20);
const QRect kScreen(0, 0, 1280, 1024);

// The app's model, window manager and (with tray) tray item over the
// sample.
struct App {
  explicit App(bool withTray) {
    app::model::HostSnapshot snapshot = Sample::fiveDocuments();
    for (auto kind : {app::model::ProgramRequest::Kind::unknownDocument, app::model::ProgramRequest::Kind::installApp}) {
      Sample::RequestSample q = Sample::request(kind);
      snapshot.requests.push_back(std::move(q.request));
      snapshot.waiting.push_back(std::move(q.item));
    }
    model = app::appmodel::AppModel::Make(loop, std::make_shared<fernwick::bench::PushHost>(), snapshot);
    windows = std::make_unique<app::screens::WindowManager>(model, nullptr);
    if (withTray) tray = std::make_unique<app::screens::StatusItemController>(model, *windows, true);
  }
  ~App() {
    tray.reset();
    windows.reset();
    Drain();
  }

  // The app idle until its next panel is made: the milliseconds that took,
  // or -1 when none came.
  double idle() {
    const auto t0 = Clock::now();
    return RunUntil([&] { return tray->nextPanel() != nullptr; }) ? Since(t0) : -1;
  }
  // The click to the panel's first frame; -1 when it never drew. The
  // panel stays open.
  double click() {
    const auto t0 = Clock::now();
    tray->clicked(kClick);
    QQuickWindow* w = tray->panel();
    if (!w || !FirstFrame(w)) return -1;
    const double ms = Since(t0);
    size = w->size();
    return ms;
  }
  // Closing the panel, then the app idle until it has made the next one:
  // the milliseconds that took, or -1.
  double close() {
    const auto t0 = Clock::now();
    tray->closePanel();
    Drain();
    return idle() >= 0 ? Since(t0) : -1;
  }

  base::FakeClock clock;
  app::loop::Loop loop{clock};
  std::shared_ptr<app::appmodel::AppModel> model;
  std::unique_ptr<app::screens::WindowManager> windows;
  std::unique_ptr<app::screens::StatusItemController> tray;
  QSize size;
};

// The peer's window, compiled once in the engine as the panel's is.
struct Empty {
  explicit Empty(QQmlEngine& engine) : component(&engine) {
    component.setData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Window\nimport Tessel\n"
                                        "Window { flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint\n"
                                        "  TesselRoot { fillsWindow: true } }\n"),
                      QUrl::fromLocalFile(QStringLiteral("/bench/EmptyPanel.qml")));
  }
  QQmlComponent component;
};

// The peer: an empty kit window of size made and shown to its first frame;
// -1 when it never drew.
double EmptyWindow(Empty& empty, QSize size) {
  const auto t0 = Clock::now();
  std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(empty.component.create()));
  if (!w) {
    std::fprintf(stderr, "bench_apppanel: the empty window did not load: %s\n",
                 qUtf8Printable(empty.component.errorString()));
    return -1;
  }
  w->resize(size);
  w->setPosition(app::screens::PanelOrigin(kClick, size, kScreen));
  w->show();
  if (!FirstFrame(w.get())) return -1;
  const double ms = Since(t0);
  w.reset();
  Drain();
  return ms;
}

// One first of its kind in this process, printed as "<ms> <width>
// <height>"; the peer's window is width by height.
int First(const char* kind, int width, int height) {
  const bool ours = std::strcmp(kind, "ours") == 0;
  App app(ours);
  double ms = -1;
  if (ours) {
    if (app.idle() >= 0) ms = app.click();
  } else {
    app.size = QSize(width, height);
    Empty empty(app.windows->engine());
    ms = EmptyWindow(empty, app.size);
  }
  if (ms < 0) return 1;
  std::printf("%.3f %d %d\n", ms, app.size.width(), app.size.height());
  return 0;
}

// Runs this program for one first of kind; its milliseconds, or -1. Ours
// sets *size to the panel's, which the peer's takes.
double FirstInItsOwnProcess(const char* kind, QSize* size) {
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(),
          {QStringLiteral("--first"), QString::fromLatin1(kind), QString::number(size->width()),
           QString::number(size->height())});
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
  const QStringList out = QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
  if (out.size() != 3) return -1;
  *size = QSize(out[1].toInt(), out[2].toInt());
  return out[0].toDouble();
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("QT_QUICK_BACKEND")) ::setenv("QT_QUICK_BACKEND", "software", 1);
  QApplication qapp(argc, argv);
  if (argc > 4 && std::strcmp(argv[1], "--first") == 0) return First(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  // 200 reps a round, so that a round's p99 is more than its slowest rep.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const int firsts = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;

  // Cold: each first in a process of its own, taking turns.
  std::vector<double> fo, fp;
  QSize firstSize(340, 520);
  if (!fernwick::bench::TakeTurns(
          firsts, true, [&] { return FirstInItsOwnProcess("ours", &firstSize); },
          [&] { return FirstInItsOwnProcess("peer", &firstSize); }, &fo, &fp)) {
    std::fputs("bench_apppanel: a first run failed\n", stderr);
    return 1;
  }
  {
    const auto o = fernwick::bench::Of(fo), p = fernwick::bench::Of(fp);
    const double o99 = fernwick::bench::PercentileOf(fo, 0.99), p99 = fernwick::bench::PercentileOf(fp, 0.99);
    std::printf("first, %d processes each: click to panel %.2f ms (p99 %.2f), empty window %.2f ms (p99 %.2f), "
                "ratio %.2f (p99 %.2f) (load %s)\n",
                firsts, o.median, o99, p.median, p99, o.median / p.median, o99 / p99,
                fernwick::bench::LoadAverages().c_str());
  }

  // Warm, in this process.
  App app(true);
  Empty empty(app.windows->engine());
  std::vector<double> idle;
  // The click, then (untimed) the close and the idle time in which the app
  // makes its next panel.
  auto ours = [&]() -> double {
    const double ms = app.click();
    const double made = ms < 0 ? -1 : app.close();
    if (made < 0) return -1;
    idle.push_back(made);
    return ms;
  };
  auto peer = [&]() -> double { return EmptyWindow(empty, app.size); };
  if (app.idle() < 0 || ours() < 0 || peer() < 0) {
    std::fputs("bench_apppanel: a window never drew its first frame\n", stderr);
    return 1;
  }
  idle.clear();
  std::printf("panel %dx%d\n", app.size.width(), app.size.height());
  std::vector<double> ratios, ratios99, all, allPeer;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> to, tp;
    if (!fernwick::bench::TakeTurns(reps, r % 2 == 0, ours, peer, &to, &tp)) {
      std::fputs("bench_apppanel: a window never drew its first frame\n", stderr);
      return 1;
    }
    all.insert(all.end(), to.begin(), to.end());
    allPeer.insert(allPeer.end(), tp.begin(), tp.end());
    const auto o = fernwick::bench::Of(to), p = fernwick::bench::Of(tp);
    const double o99 = fernwick::bench::PercentileOf(to, 0.99), p99 = fernwick::bench::PercentileOf(tp, 0.99);
    ratios.push_back(o.median / p.median);
    ratios99.push_back(o99 / p99);
    std::printf("round %d: click to panel %.2f ms (p99 %.2f), empty window %.2f ms (p99 %.2f), ratio %.2f (p99 %.2f) "
                "(load %s)\n",
                r + 1, o.median, o99, p.median, p99, ratios.back(), ratios99.back(),
                fernwick::bench::LoadAverages().c_str());
  }
  const auto ratio = fernwick::bench::Of(ratios), ratio99 = fernwick::bench::Of(ratios99);
  std::printf("warm click to panel: median %.2f ms, p99 %.2f ms; empty window median %.2f ms, p99 %.2f ms\n",
              fernwick::bench::Of(all).median, fernwick::bench::PercentileOf(all, 0.99),
              fernwick::bench::Of(allPeer).median, fernwick::bench::PercentileOf(allPeer, 0.99));
  std::printf("closing and making the next panel while idle: median %.2f ms, p99 %.2f ms\n",
              fernwick::bench::Of(idle).median,
              fernwick::bench::PercentileOf(idle, 0.99));
  std::printf("warm ratio median %.2f (spread %.2f to %.2f), p99 ratio median %.2f (spread %.2f to %.2f); goal at "
              "most 3; load %s\n",
              ratio.median, ratio.low, ratio.high, ratio99.median, ratio99.low, ratio99.high,
              fernwick::bench::LoadAverages().c_str());
  return 0;
}
