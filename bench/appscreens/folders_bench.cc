// The Folders pane drawn for a snapshot of 2,000 folders, against decoding.
//
// One snapshot of the core with 2,000 folders on this computer, nested four
// deep (500 roots, each holding a folder that holds one that holds one), as
// the core's bytes. Peer: the bytes decoded into a WireSnapshot and turned
// into the app's HostSnapshot by the snapshot adapter. Ours: the first
// drawing (the decode, then the settings window on the Folders pane made
// and drawn from nothing) and the redraw (the same decode with a folder in
// view renamed, applied to the app model and the window drawn again). Both
// warm (a new window over the window's Model already made; the redraws of
// a window drawn before) and cold (a new Model over the app model and a new
// window on it, and the first redraw of that window); the process's very
// first window, which also loads the QML, once apart. Interleaved within
// each round, several rounds; each round prints the medians, the redraw's
// own median (less its decode) and the ratios with the load; the end prints
// each shape's median, p99 and spread, and the ratios' medians and spreads.
// Before the rounds the window is scrolled to the bottom, where the last
// folder must be drawn (FW_BENCH_SHOTS names a folder for a PNG of it). Goals: the redraw under 16 ms and the first drawing
// under 500 ms.
//
//   QT_QPA_PLATFORM=offscreen build/main/bench/appscreens/bench_folders_pane [rounds] [reps]
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/appmodel/app_model.h"
#include "app/hostwire/snapshot_adapter.h"
#include "app/loop/loop.h"
#include "app/records/host_wire_coding.h"
#include "app/records/snapshot.h"
#include "app/screens/model/model_object.h"
#include "app/tessel/engine_setup.h"
#include "bench/common/interleaved.h"
#include "bench/common/load.h"
#include "bench/common/push_host.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickModelPlugin)
Q_IMPORT_QML_PLUGIN(FernwickSettingsPlugin)

namespace {

using namespace fernwick;
using app::model::HostSnapshot;
namespace R = app::records;

R::WireSnapshot MakeSnapshot() {
  R::WireSnapshot s;
  s.v = 1;
  s.rev = 1;
  s.epoch = "00112233aabbccdd";
  s.host = R::WireHostState{.version = "2.3.0", .os = "linux", .port = 4711,
                            .dashboardURL = "http://fernwick.localhost:4711/", .service = "running",
                            .can = {{"app.open", true}, {"sync.connect", true}}, .appsAvailable = true};
  std::string path;
  for (int i = 0; i < 2000; ++i) {
    const bool root = i % 4 == 0;
    path = root ? fmt::format("/home/alice/Folders/Folder {}", i) : path + fmt::format("/Inner {}", i);
    R::WireFolder f;
    f.id = fmt::format("f{}", i);
    f.name = fmt::format("Folder {}", i);
    f.path = path;
    f.displayPath = "~" + path.substr(11);
    f.origin = R::WireOrigin{.kind = "local"};
    f.parentID = root ? std::nullopt : std::optional<std::string>(fmt::format("f{}", i - 1));
    f.trusted = true;
    f.served = i % 2 == 0;
    f.address = i % 2 == 0 ? fmt::format("folder-{}.fernwick.localhost:4711", i) : "";
    f.url = i % 2 == 0 ? fmt::format("http://folder-{}.fernwick.localhost:4711/", i) : "";
    f.state = "ok";
    f.documentCount = i;
    f.sync = R::WireFolderSync{.state = "off"};
    s.folders.push_back(std::move(f));
  }
  s.counts = R::WireCounts{.total = 0, .byPane = {}, .dot = false};
  s.preferences = R::WirePreferences{.appearance = "system", .aiEditTool = "claude"};
  s.runningNow.emplace();
  s.pageGrants.emplace();
  s.readAccess.emplace();
  s.installedApps.emplace();
  return s;
}

constexpr const char* kWindow = R"(import QtQuick
import QtQuick.Window
import Tessel
import Fernwick.Settings
Window {
    id: window
    property QtObject appModel
    width: 840
    height: 560
    visible: true
    TesselRoot {
        fillsWindow: true
        SettingsView { anchors.fill: parent; model: window.appModel }
    }
}
)";

// The window on the Folders pane over face, drawn once.
std::unique_ptr<QQuickWindow> Draw(QQmlEngine& engine, fernwick::app::screens::ModelObject& face) {
  QQmlComponent component(&engine);
  component.setData(kWindow, QUrl(QStringLiteral("file:///bench_folders_pane.qml")));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
      component.createWithInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&face)}})));
  if (!window) {
    std::fprintf(stderr, "bench_folders_pane: the window did not load: %s\n", qUtf8Printable(component.errorString()));
    std::exit(1);
  }
  QCoreApplication::processEvents();
  window->grabWindow();
  return window;
}

// The item of that name in the window, or null.
QQuickItem* Named(QQuickWindow* window, const QString& name) {
  std::vector<QQuickItem*> items{window->contentItem()};
  while (!items.empty()) {
    QQuickItem* i = items.back();
    items.pop_back();
    if (i->objectName() == name) return i;
    for (QQuickItem* c : i->childItems()) items.push_back(c);
  }
  return nullptr;
}

// The text of the row of folder id's name, empty when there is none.
QString RowName(QQuickWindow* window, const QString& id) {
  std::vector<QQuickItem*> items{window->contentItem()};
  while (!items.empty()) {
    QQuickItem* i = items.back();
    items.pop_back();
    for (QQuickItem* c : i->childItems()) items.push_back(c);
    if (i->objectName() == "local-" + id)
      for (QQuickItem* c : i->findChildren<QQuickItem*>())
        if (c->objectName() == "name") return c->property("text").toString();
  }
  return {};
}

// Scrolls the window's column to its end, again while its estimated height
// grows, and draws it.
void ScrollToEnd(QQuickWindow* window) {
  QQuickItem* scroller = Named(window, "scroller");
  if (!scroller) return;
  for (int i = 0; i < 20; ++i) {
    const double end = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
    if (scroller->property("contentY").toDouble() == end) break;
    scroller->setProperty("contentY", end);
    QCoreApplication::processEvents();
    window->grabWindow();
  }
}

void Print(const char* what, const std::vector<double>& ms, double goal) {
  const auto st = fernwick::bench::Of(ms);
  std::printf("%s: median %.2f ms, p99 %.2f ms (spread %.2f to %.2f, %zu runs; goal under %.0f)\n", what, st.median,
              fernwick::bench::PercentileOf(ms, 0.99), st.low, st.high, ms.size(), goal);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("QT_QUICK_BACKEND")) ::setenv("QT_QUICK_BACKEND", "software", 1);
  QGuiApplication qapp(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const std::string bytes = R::HostWireCoding::Encode(MakeSnapshot());
  const auto zone = app::hostwire::TimeZone::UTC();
  const base::SysTime now = base::FromUnixSeconds(1740821405);
  auto decode = [&] {
    auto w = R::HostWireCoding::Decode<R::WireSnapshot>(bytes);
    if (!w) {
      std::fprintf(stderr, "bench_folders_pane: the snapshot does not decode: %s\n", w.error().message().c_str());
      std::exit(1);
    }
    return app::hostwire::HostSnapshotAdapter::snapshot(*w, now, zone);
  };
  const HostSnapshot probe = decode();
  if (probe.folders.size() != 2000) {
    std::fprintf(stderr, "bench_folders_pane: the snapshot holds %zu folders\n", probe.folders.size());
    return 1;
  }
  const auto ms = [](auto from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
  };

  base::FakeClock clock;
  app::loop::Loop loop(clock);
  auto host = std::make_shared<fernwick::bench::PushHost>();
  auto model = app::appmodel::AppModel::Make(loop, host, probe);
  model->setRoute(app::model::SettingsRoute::pane(app::model::SettingsPane::folders));
  QQmlEngine engine;
  fernwick::tessel::installTessel(engine);
  auto t0 = std::chrono::steady_clock::now();
  decode();
  auto face = std::make_unique<app::screens::ModelObject>(model, engine);
  std::unique_ptr<QQuickWindow> window = Draw(engine, *face);
  const double veryFirst = ms(t0);
  ScrollToEnd(window.get());
  QQuickItem* last = Named(window.get(), "local-f1999");
  QQuickItem* scroller = Named(window.get(), "scroller");
  const double lastAt = last && scroller ? last->mapToItem(scroller, QPointF(0, 0)).y() : -1;
  if (RowName(window.get(), "f1999") != "Folder 1999" || lastAt < 0 || lastAt + last->height() > scroller->height() + 1) {
    std::fprintf(stderr, "bench_folders_pane: the pane scrolled to its end does not show the last folder (at %.0f)\n", lastAt);
    return 1;
  }
  // FW_BENCH_SHOTS=folder: the window scrolled to its end, as a PNG there.
  if (const char* shots = std::getenv("FW_BENCH_SHOTS"))
    window->grabWindow().save(QString::fromUtf8(shots) + "/folders-pane-2000-end.png");
  window = Draw(engine, *face);

  int64_t rev = 1;
  size_t renamed = 0;
  // A snapshot with a folder in view renamed (the one renamed before comes
  // back), applied and drawn; its milliseconds less the decode in *redraw.
  auto rename = [&](QQuickWindow* w, std::vector<double>* redraw) {
    auto t0 = std::chrono::steady_clock::now();
    HostSnapshot s = decode();
    s.rev = ++rev;
    renamed = static_cast<size_t>(rev % 4);
    s.folders[renamed].name += " (renamed)";
    auto t1 = std::chrono::steady_clock::now();
    host->listener(s);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool drawn = w->grabWindow().width() > 0;
    redraw->push_back(ms(t1));
    return drawn ? ms(t0) : -1.0;
  };
  auto peer = [&] {
    auto t0 = std::chrono::steady_clock::now();
    return decode().folders.size() == 2000 ? ms(t0) : -1.0;
  };

  std::vector<double> redrawRatios, firstRatios, redraws, firsts, coldFirsts, coldRedraws;
  std::printf("%zu bytes: 2000 folders nested four deep; %d rounds of %d\n", bytes.size(), rounds, reps);
  std::printf("the process's first window (the QML loaded): %.2f ms\n", veryFirst);
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> ours, peers, redraw, first, peers2;
    if (!fernwick::bench::TakeTurns(reps, r % 2 == 0, [&] { return rename(window.get(), &redraw); }, peer, &ours,
                                    &peers)) {
      std::fprintf(stderr, "bench_folders_pane: a redraw failed\n");
      return 1;
    }
    // The first drawing, warm: a window made from nothing over the same Model.
    fernwick::bench::TakeTurns(
        std::max(1, reps / 3), r % 2 == 1,
        [&] {
          auto t0 = std::chrono::steady_clock::now();
          decode();
          std::unique_ptr<QQuickWindow> fresh = Draw(engine, *face);
          const double took = ms(t0);
          fresh.reset();
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return took;
        },
        peer, &first, &peers2);
    // Cold: a new Model over the app model and a new window on it, then
    // that window's first redraw.
    {
      window.reset();
      face.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      auto t0 = std::chrono::steady_clock::now();
      decode();
      face = std::make_unique<app::screens::ModelObject>(model, engine);
      window = Draw(engine, *face);
      coldFirsts.push_back(ms(t0));
      rename(window.get(), &coldRedraws);
    }
    redraws.insert(redraws.end(), redraw.begin(), redraw.end());
    firsts.insert(firsts.end(), first.begin(), first.end());
    const auto o = fernwick::bench::Of(ours), p = fernwick::bench::Of(peers), d = fernwick::bench::Of(redraw);
    const auto f = fernwick::bench::Of(first), p2 = fernwick::bench::Of(peers2);
    redrawRatios.push_back(o.median / p.median);
    firstRatios.push_back(f.median / p2.median);
    std::printf("round %d: renamed and redrawn %.2f ms (redraw %.2f), first drawing %.2f ms, cold %.2f ms and its "
                "redraw %.2f, decoded alone %.2f ms; ratios %.2f and %.2f (load %s)\n",
                r + 1, o.median, d.median, f.median, coldFirsts.back(), coldRedraws.back(), p.median,
                redrawRatios.back(), firstRatios.back(), fernwick::bench::LoadAverages().c_str());
  }
  const QString want = QStringLiteral("Folder %1 (renamed)").arg(renamed);
  if (RowName(window.get(), QStringLiteral("f%1").arg(renamed)) != want) {
    std::fprintf(stderr, "bench_folders_pane: the window does not show the last rename\n");
    return 1;
  }
  const auto rr = fernwick::bench::Of(redrawRatios), fr = fernwick::bench::Of(firstRatios);
  Print("redraw, warm", redraws, 16);
  Print("redraw, cold (a new window's first)", coldRedraws, 16);
  Print("first drawing, warm", firsts, 500);
  Print("first drawing, cold (a new Model and window)", coldFirsts, 500);
  std::printf("redraw ratio median %.2f (spread %.2f to %.2f); first drawing ratio median %.2f (spread %.2f to %.2f); "
              "load %s\n",
              rr.median, rr.low, rr.high, fr.median, fr.low, fr.high, fernwick::bench::LoadAverages().c_str());
  return 0;
}
