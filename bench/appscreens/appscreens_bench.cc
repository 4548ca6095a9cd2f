// The settings window redrawn for a new snapshot, against decoding alone.
//
// Rows, each in the same run as its peer. The Folders row: one snapshot
// of the core with 500 folders, 200 installed apps and 50 waiting questions
// (half filed under Folders, half under Apps, the core's per-pane counts
// beside them), as the core's bytes. Peer: the bytes decoded into a
// WireSnapshot and turned into the app's HostSnapshot by the snapshot
// adapter. Ours: the same decode, with one folder renamed and one
// question's title and the Folders count changed (a change as the core
// sends it, not timed), the result applied to an app model and the
// settings window's next frame (840 by 560, on the Folders pane with its 25
// waiting questions) drawn as its render loop draws it: what changed
// painted and flushed, as a person's window draws it (a grab of the whole
// window would paint every pixel and copy them out, which no frame does).
// The Apps rows: a snapshot of 300 installed apps and 50 more running
// services of 20 activity entries each, 100 running items and 200 grants
// (100 service grants, 100 pages), the pane scrolled to its top, its middle
// and its end (stepwise, as a person scrolls, after a first look down to
// the end and back); warm: one app renamed, one
// run relabelled and one service's newest activity moved on; cold: every
// app, run, grant and page reads anew. Interleaved within each round,
// several rounds; each round prints both medians, the redraw's own median
// (ours less its decode) and the ratio with the load; the end of each row
// prints the ratio's median and spread and both p99s with their ratio.
// Goals: the redraw under 16 ms; the Apps rows' ratio at most 1.5.
// FW_BENCH_APPS_ONLY=1 runs the Apps rows alone, FW_BENCH_APPS_VIEW=top,
// middle or end only that view's; FW_BENCH_GC=1 counts the QML engine's
// collections in the slowest turns (its log of each one costs a little).
//
//   QT_QPA_PLATFORM=offscreen build/main/bench/appscreens/bench_appscreens [rounds] [reps]
#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
#include "bench/common/sample_folder.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickModelPlugin)
Q_IMPORT_QML_PLUGIN(FernwickSettingsPlugin)
Q_IMPORT_QML_PLUGIN(FernwickAppsPlugin)

namespace {

// The QML engine's garbage collections so far, counted from its log when
// FW_BENCH_GC is set.
int gcRuns = 0;
QtMessageHandler otherHandler = nullptr;

void CountCollections(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category && std::string_view(context.category) == "qt.qml.gc.allocatorStats") {
    if (text.contains(QStringLiteral("========== GC =========="))) ++gcRuns;
    return;
  }
  if (otherHandler) otherHandler(type, context, text);
}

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
                            .can = {{"app.open", true}, {"sync.connect", true}, {"request.answer", true}},
                            .appsAvailable = true};
  for (int i = 0; i < 500; ++i) {
    s.folders.push_back(fernwick::bench::SampleFolder(i));
  }
  s.installedApps.emplace();
  for (int i = 0; i < 200; ++i) {
    R::WireInstalledApp a;
    a.id = fmt::format("{:016x}", 0xa1b2c3d4e5f60000ULL + i);
    a.name = fmt::format("App {}", i);
    a.path = fmt::format("/home/alice/Apps/app-{}.html", i);
    a.origin = "mine";
    s.installedApps->push_back(std::move(a));
  }
  for (int i = 0; i < 50; ++i) {
    R::WireRequest r;
    r.id = fmt::format("r{}", i);
    r.kind = i % 2 ? "folderRead" : "appPower";
    r.revision = 1;
    r.document = fmt::format("/home/alice/notes/page {}.html", i);
    r.folder = "/home/alice/data";
    r.path = "/home/alice/data";
    r.answers = {"deny", "allow-once"};
    s.requests.push_back(std::move(r));
    s.waiting.push_back(R::WireWaitingItem{.id = fmt::format("w-r{}", i), .kind = "programRequest",
                                           .pane = i % 2 ? "folders" : "apps", .earnsDot = true,
                                           .title = fmt::format("page {}.html asks to read a folder", i),
                                           .subjectID = fmt::format("r{}", i)});
  }
  s.counts = R::WireCounts{.total = 50, .byPane = {{"folders", 25}, {"apps", 25}}, .dot = true};
  s.preferences = R::WirePreferences{.appearance = "system", .aiEditTool = "claude"};
  s.runningNow.emplace();
  s.pageGrants.emplace();
  s.readAccess.emplace();
  return s;
}

// 300 installed apps (one in ten missing, one in five a service) and 50
// running services of 20 activity entries each, 100
// running items of four kinds, 100 service grants and 100 pages.
R::WireSnapshot MakeAppsSnapshot() {
  R::WireSnapshot s = MakeSnapshot();
  s.folders.clear();
  s.requests.clear();
  s.waiting.clear();
  s.counts = R::WireCounts{};
  s.installedApps.emplace();
  for (int i = 0; i < 300; ++i) {
    R::WireInstalledApp a;
    a.id = fmt::format("{:016x}", 0xa1b2c3d4e5f60000ULL + i);
    a.name = fmt::format("App {}", i);
    a.path = fmt::format("/home/alice/Apps/app-{}.html", i);
    a.missing = i % 10 == 3;
    a.origin = "mine";
    if (i % 5 == 4) a.windowless = true;
    s.installedApps->push_back(std::move(a));
  }
  // 50 running services more, each with 20 activity entries.
  for (int i = 0; i < 50; ++i) {
    R::WireInstalledApp a;
    a.id = fmt::format("{:016x}", 0xb1b2c3d4e5f60000ULL + i);
    a.name = fmt::format("Service {}", i);
    a.path = fmt::format("/home/alice/Services/service-{}.html", i);
    a.origin = "mine";
    a.windowless = true;
    a.serviceName = fmt::format("service-{}", i);
    a.serviceStatus = "running";
    a.activity.emplace();
    for (int e = 0; e < 20; ++e)
      a.activity->push_back(R::WireAppActivity{.at = fmt::format("2025-03-01T09:{:02}:00Z", 59 - e),
                                               .kind = e % 2 ? "grant" : "files", .power = "notifications",
                                               .root = "/home/alice/Documents", .reads = e, .writes = 1});
    s.installedApps->push_back(std::move(a));
  }
  static constexpr const char* kKinds[] = {"command", "menu-bar", "agent-turn", "service"};
  for (int i = 0; i < 100; ++i)
    s.runningNow->push_back(R::WireRunningItem{.id = fmt::format("run-{}", i),
                                               .appID = fmt::format("{:016x}", 0xa1b2c3d4e5f60000ULL + i),
                                               .appName = fmt::format("App {}", i), .kind = kKinds[i % 4],
                                               .label = fmt::format("npm run task-{}", i),
                                               .started = "2025-03-01T09:00:00Z", .stopNotice = i % 25 == 0});
  s.serviceGrants.emplace();
  for (int i = 0; i < 100; ++i) {
    s.serviceGrants->push_back(R::WireServiceGrant{.id = fmt::format("sg-{}", i), .serviceID = "exporter",
                                                   .serviceName = "Exporter",
                                                   .callerOrigin = fmt::format("folder:/home/alice/Team {}", i),
                                                   .callerLabel = fmt::format("page-{}.html", i),
                                                   .answer = i % 3 ? "allow" : "never",
                                                   .at = "2025-03-01T09:00:00Z"});
    s.pageGrants->push_back(R::WirePageGrant{.id = fmt::format("pg-{}", i), .name = fmt::format("Page {}", i),
                                             .path = fmt::format("/home/alice/Sites/page-{}.html", i),
                                             .answer = i % 3 ? "allow" : "never", .owner = "yours",
                                             .at = "2025-03-01T09:00:00Z"});
  }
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

// One settings window over its own app model, fed by its own host.
struct Screen {
  Screen(const HostSnapshot& first, app::model::SettingsPane pane, QQmlEngine& engine)
      : model(app::appmodel::AppModel::Make(loop, host, first)), face(model, engine) {
    model->setRoute(app::model::SettingsRoute::pane(pane));
    QQmlComponent component(&engine);
    component.setData(kWindow, QUrl(QStringLiteral("file:///bench_appscreens.qml")));
    window.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&face)}})));
    if (!window) {
      std::fprintf(stderr, "bench_appscreens: the window did not load: %s\n", qUtf8Printable(component.errorString()));
      std::exit(1);
    }
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { ++frames; });
    QCoreApplication::processEvents();
    frame();
  }
  base::FakeClock clock;
  app::loop::Loop loop{clock};
  std::shared_ptr<fernwick::bench::PushHost> host = std::make_shared<fernwick::bench::PushHost>();
  std::shared_ptr<app::appmodel::AppModel> model;
  app::screens::ModelObject face;
  std::unique_ptr<QQuickWindow> window;
  size_t frames = 0;

  // The window's next frame as its render loop draws it: items polished,
  // the scene brought up to date and what changed painted and flushed.
  // The frames drawn so far.
  size_t frame() {
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window.get(), &update);
    return frames;
  }
};

// Every item under the window.
std::vector<QQuickItem*> Items(QQuickWindow& window) {
  std::vector<QQuickItem*> out, todo{window.contentItem()};
  while (!todo.empty()) {
    QQuickItem* i = todo.back();
    todo.pop_back();
    out.push_back(i);
    for (QQuickItem* c : i->childItems()) todo.push_back(c);
  }
  return out;
}

// The rounds of one row: ours decodes, changes (with the new revision),
// applies to the screen and draws its next frame, against decode alone.
// Each round prints both medians, the redraw's and the ratio with the load;
// the end prints the ratio's median and spread over the rounds, and the
// p99 of both over every rep with their ratio.
void Rounds(const std::string& row, int rounds, int reps, const std::function<HostSnapshot()>& decode,
            const std::function<void(HostSnapshot&, int64_t)>& change, Screen& screen, int64_t& rev) {
  std::vector<double> ratios, redraws, allOurs, allPeer;
  // Of each timed snapshot: its decode, handing to the model, posted work
  // and frame, beside the peer's decode of the same turn.
  struct Split {
    double decode, apply, events, drawn, peer;
    int collections;
  };
  std::vector<Split> splits;
  const char* name = row.c_str();
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> ours, peer, redraw, apply, events, drawn, decodes;
    std::vector<int> collections;
    size_t sink = 0;
    fernwick::bench::TakeTurns(
        reps, r % 2 == 0,
        [&] {
          const int gcBefore = gcRuns;
          auto t0 = std::chrono::steady_clock::now();
          auto s = std::make_shared<HostSnapshot>(decode());
          const auto decoded = std::chrono::steady_clock::now() - t0;
          // The change stands for what the core sent: the same bytes are
          // decoded on both sides, so it is not timed.
          s->rev = ++rev;
          change(*s, rev);
          auto t1 = std::chrono::steady_clock::now();
          // Handed to the listeners as the host client shares it, then let
          // go (the peer lets its decoded snapshot go too; the model lets go
          // of the one before its last).
          screen.host->listener(app::hostclient::SharedSnapshot(std::move(s)));
          const auto applied = std::chrono::steady_clock::now();
          // What the event loop does between frames: posted work and the
          // deletion of what went; then the frame.
          QCoreApplication::processEvents();
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          const auto posted = std::chrono::steady_clock::now();
          sink += screen.frame();
          auto t2 = std::chrono::steady_clock::now();
          redraw.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
          apply.push_back(std::chrono::duration<double, std::milli>(applied - t1).count());
          events.push_back(std::chrono::duration<double, std::milli>(posted - applied).count());
          drawn.push_back(std::chrono::duration<double, std::milli>(t2 - posted).count());
          decodes.push_back(std::chrono::duration<double, std::milli>(decoded).count());
          collections.push_back(gcRuns - gcBefore);
          return std::chrono::duration<double, std::milli>(decoded + (t2 - t1)).count();
        },
        [&] {
          auto t0 = std::chrono::steady_clock::now();
          sink += decode().installedApps.size();
          return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        },
        &ours, &peer);
    if (sink == 0) std::puts("");
    for (size_t i = 0; i < ours.size() && i < peer.size(); ++i)
      splits.push_back({decodes[i], apply[i], events[i], drawn[i], peer[i], collections[i]});
    redraws.insert(redraws.end(), redraw.begin(), redraw.end());
    allOurs.insert(allOurs.end(), ours.begin(), ours.end());
    allPeer.insert(allPeer.end(), peer.begin(), peer.end());
    const auto o = fernwick::bench::Of(ours), p = fernwick::bench::Of(peer), d = fernwick::bench::Of(redraw);
    ratios.push_back(o.median / p.median);
    std::printf("%s round %d: decoded, applied and redrawn %.2f ms (redraw %.2f: given to the model %.2f, posted "
                "work %.2f, frame %.2f), decoded alone %.2f ms, ratio %.2f (load %s)\n",
                name, r + 1, o.median, d.median, fernwick::bench::Of(apply).median,
                fernwick::bench::Of(events).median, fernwick::bench::Of(drawn).median, p.median, ratios.back(),
                fernwick::bench::LoadAverages().c_str());
  }
  const auto ratio = fernwick::bench::Of(ratios), d = fernwick::bench::Of(redraws);
  const double p99o = fernwick::bench::PercentileOf(allOurs, 0.99), p99p = fernwick::bench::PercentileOf(allPeer, 0.99);
  std::printf("%s redraw: median %.2f ms, p99 %.2f ms (spread %.2f to %.2f; goal under 16)\n", name, d.median,
              fernwick::bench::PercentileOf(redraws, 0.99), d.low, d.high);
  std::printf("%s p99: ours %.2f ms, decoded alone %.2f ms, ratio %.2f\n", name, p99o, p99p, p99o / p99p);
  // Whose the slowest turns are: each of ours at or past our p95, split
  // into the part over the median of each step; a peer of the same turn at
  // or past its own p90 counts as the machine's slow moment.
  {
    std::vector<double> dec, app, ev, dr;
    for (const Split& x : splits) {
      dec.push_back(x.decode);
      app.push_back(x.apply);
      ev.push_back(x.events);
      dr.push_back(x.drawn);
    }
    const double mDec = fernwick::bench::Of(dec).median, mApp = fernwick::bench::Of(app).median,
                 mEv = fernwick::bench::Of(ev).median, mDr = fernwick::bench::Of(dr).median;
    const double p90p = fernwick::bench::PercentileOf(allPeer, 0.90),
                 p95o = fernwick::bench::PercentileOf(allOurs, 0.95);
    int slow = 0, peerSlow = 0, collected = 0, allCollected = 0;
    double overDec = 0, overApp = 0, overEv = 0, overDr = 0;
    for (const Split& x : splits) {
      allCollected += x.collections > 0;
      if (x.decode + x.apply + x.events + x.drawn < p95o) continue;
      ++slow;
      collected += x.collections > 0;
      peerSlow += x.peer >= p90p;
      overDec += x.decode - mDec;
      overApp += x.apply - mApp;
      overEv += x.events - mEv;
      overDr += x.drawn - mDr;
    }
    if (slow > 0)
      std::printf("%s slowest %d turns: over the medians, decode %+.2f, given to the model %+.2f, posted work %+.2f, "
                  "frame %+.2f ms (mean); the peer's of the same turn slow (past its p90) in %d%s\n",
                  name, slow, overDec / slow, overApp / slow, overEv / slow, overDr / slow, peerSlow,
                  std::getenv("FW_BENCH_GC")
                      ? fmt::format("; a QML collection in {} (in {} of all {} turns)", collected, allCollected,
                                    splits.size()).c_str()
                      : "");
  }
  std::printf("%s ratio median %.2f (spread %.2f to %.2f), load %s\n", name, ratio.median, ratio.low, ratio.high,
              fernwick::bench::LoadAverages().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("QT_QUICK_BACKEND")) ::setenv("QT_QUICK_BACKEND", "software", 1);
  QGuiApplication qapp(argc, argv);
  if (std::getenv("FW_BENCH_GC")) {
    otherHandler = qInstallMessageHandler(CountCollections);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.gc.allocatorStats.debug=true"));
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  const auto zone = app::hostwire::TimeZone::UTC();
  const base::SysTime now = base::FromUnixSeconds(1740821405);
  auto decoder = [&](const std::string& bytes) {
    return [&zone, &now, bytes] {
      auto w = R::HostWireCoding::Decode<R::WireSnapshot>(bytes);
      if (!w) {
        std::fprintf(stderr, "bench_appscreens: the snapshot does not decode: %s\n", w.error().message().c_str());
        std::exit(1);
      }
      return app::hostwire::HostSnapshotAdapter::snapshot(*w, now, zone);
    };
  };
  const std::string bytes = R::HostWireCoding::Encode(MakeSnapshot());
  const std::string appsBytes = R::HostWireCoding::Encode(MakeAppsSnapshot());
  const std::function<HostSnapshot()> decode = decoder(bytes), decodeApps = decoder(appsBytes);
  const HostSnapshot probe = decode(), appsProbe = decodeApps();
  if (probe.folders.size() != 500 || probe.installedApps.size() != 200 || probe.waiting.size() != 50) {
    std::fprintf(stderr, "bench_appscreens: the snapshot holds %zu folders, %zu apps, %zu waiting items\n",
                 probe.folders.size(), probe.installedApps.size(), probe.waiting.size());
    return 1;
  }
  if (appsProbe.installedApps.size() != 350 || appsProbe.runningNow.size() != 100 ||
      appsProbe.serviceGrants.size() + appsProbe.pageGrants.size() != 200) {
    std::fprintf(stderr, "bench_appscreens: the apps snapshot holds %zu apps, %zu runs, %zu grants\n",
                 appsProbe.installedApps.size(), appsProbe.runningNow.size(),
                 appsProbe.serviceGrants.size() + appsProbe.pageGrants.size());
    return 1;
  }

  QQmlEngine engine;
  fernwick::tessel::installTessel(engine);
  int64_t rev = 1;

  if (!std::getenv("FW_BENCH_APPS_ONLY")) {
    Screen screen(probe, app::model::SettingsPane::folders, engine);
    std::printf("%zu bytes: 500 folders, 200 apps, 50 waiting items; %d rounds of %d\n", bytes.size(), rounds, reps);
    Rounds(
        "folders", rounds, reps, decode,
        [](HostSnapshot& s, int64_t rev) {
          s.folders[static_cast<size_t>(rev) % s.folders.size()].name += " (renamed)";
          s.waiting[1 + 2 * (static_cast<size_t>(rev) % 25)].title += " again";
          s.hostCounts->byPane["folders"] = 25 + rev % 2;
        },
        screen, rev);
    // The window shows the last change: the Folders count and the renamed
    // question.
    const QString count = QString::number(25 + rev % 2);
    bool badge = false, title = false;
    for (QQuickItem* i : Items(*screen.window)) {
      if (i->objectName() == "badge" && i->isVisible() && i->parentItem() &&
          i->property("label").value<QObject*>()->property("text").toString() == count)
        badge = true;
      if (i->objectName().startsWith("waiting-") && i->property("title").toString().endsWith(" again")) title = true;
    }
    if (!badge || !title) {
      std::fprintf(stderr, "bench_appscreens: the window does not show the last snapshot (badge %d, title %d)\n",
                   badge, title);
      return 1;
    }
  }

  {
    Screen screen(appsProbe, app::model::SettingsPane::apps, engine);
    std::printf("%zu bytes: 350 apps (110 services), 100 running items, 200 grants; %d rounds of %d\n", appsBytes.size(), rounds,
                reps);
    auto* rows = screen.window->findChild<QAbstractItemModel*>(QStringLiteral("appsRows"));
    auto* scroller = screen.window->findChild<QQuickItem*>(QStringLiteral("scroller"));
    if (!rows || !scroller) {
      std::fprintf(stderr, "bench_appscreens: the Apps pane has no rows or no scroller\n");
      return 1;
    }
    // Warm: one app renamed, one run relabelled and one service's newest
    // activity moved on, as the core sends a change. Cold: every app, run,
    // grant and page reads anew and every service's newest activity moved,
    // so that nothing made before serves.
    const auto warm = [](HostSnapshot& s, int64_t rev) {
      s.installedApps[static_cast<size_t>(rev) % 60 * 5].name += " (renamed)";
      *s.runningNow[static_cast<size_t>(rev) % 25 * 4].label += " again";  // a command, whose line shows it
      s.installedApps[300 + static_cast<size_t>(rev) % 50].activity.front().reads = rev;
    };
    const auto cold = [](HostSnapshot& s, int64_t rev) {
      const std::string mark = fmt::format(" #{}", rev);
      for (auto& a : s.installedApps) {
        a.name += mark;
        if (!a.activity.empty()) a.activity.front().reads = rev;
      }
      for (auto& r : s.runningNow) *r.label += mark;
      for (auto& g : s.serviceGrants) g.callerLabel += mark;
      for (auto& g : s.pageGrants) g.name += mark;
    };
    // The scroller at a fraction of the way down, brought to rest (the
    // list learns its rows' heights as they come into view).
    const auto scrollTo = [&](double fraction) {
      for (int i = 0; i < 1000; ++i) {
        const double most = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
        const double at = scroller->property("contentY").toDouble(), to = std::floor(most * fraction);
        if (at == to) break;
        scroller->setProperty("contentY", at < to ? std::min(to, at + 400) : std::max(to, at - 400));
        QCoreApplication::processEvents();
        screen.frame();
      }
    };
    // Looked through once, down to the end and back, as a person scrolls:
    // the heights of the rows are known, and the middle is the middle of
    // the rows as drawn.
    scrollTo(1);
    scrollTo(0);
    struct View {
      const char* name;
      double fraction;
    };
    const char* only = std::getenv("FW_BENCH_APPS_VIEW");
    for (const View view : {View{"top", 0}, View{"middle", 0.5}, View{"end", 1}}) {
      if (only && std::string(only) != view.name) continue;
      scrollTo(view.fraction);
      for (const bool isCold : {false, true}) {
        Rounds(fmt::format("apps {} {}", view.name, isCold ? "cold" : "warm"), rounds, reps, decodeApps,
               isCold ? std::function<void(HostSnapshot&, int64_t)>(cold) : warm, screen, rev);
        // The pane's rows hold the last change and every app and run; the
        // list draws the rows in its view.
        const std::string last = isCold ? appsProbe.installedApps[7].name + fmt::format(" #{}", rev)
                                        : appsProbe.installedApps[static_cast<size_t>(rev) % 60 * 5].name + " (renamed)";
        const QHash<int, QByteArray> roles = rows->roleNames();
        const int kindRole = roles.key("kind"), rowRole = roles.key("row");
        int apps = 0, runs = 0, drawn = 0;
        bool name = false;
        for (int i = 0; i < rows->rowCount(); ++i) {
          const QString kind = rows->data(rows->index(i, 0), kindRole).toString();
          if (kind == QLatin1String("app")) {
            ++apps;
            name = name || rows->data(rows->index(i, 0), rowRole).toMap().value(QStringLiteral("name")).toString().toStdString() == last;
          }
          if (kind == QLatin1String("run")) ++runs;
        }
        std::string shown;
        for (QQuickItem* i : Items(*screen.window))
          for (const char* kind : {"stopNotice-", "run-", "app-", "service-", "grant-", "page-"})
            if (i->objectName().startsWith(QLatin1String(kind)) && i->isVisible()) {
              ++drawn;
              if (shown.find(kind) == std::string::npos) shown += kind;
            }
        if (!name || apps != 240 || runs != 100 || drawn == 0) {
          std::fprintf(stderr, "bench_appscreens: the pane does not show the last snapshot (name %d, %d apps, "
                       "%d runs, %d drawn)\n", name, apps, runs, drawn);
          return 1;
        }
        std::printf("apps %s: %d of the %d rows made (%s), %zu frames so far\n", view.name, drawn,
                    rows->rowCount(), shown.c_str(), screen.frames);
      }
    }
  }
  return 0;
}
