// A folder's history page filled from 200 pages, against fetching them.
//
// A shell interface on 127.0.0.1 serves one folder's history of 10,000
// entries as 200 pages of 50, newest first, each naming the next older
// page's cursor but the last; the entries spread over 100 days of 100, so
// that every other page ends inside a day. Peer: the loopback client alone
// fetching the 200 pages one after another, each page asked for as the one
// before arrives. Ours: the history page (570 wide) at the top of a
// scroller 560 high that is its viewport, as the settings window has it,
// made for the folder over an app model on its own loopback client; the
// time to the first page drawn (its rows listed and a frame drawn), to the
// last (all 10,000 entries listed, each page asked for as the one before
// it is listed, and a frame drawn), then, from there, to the middle and
// to the end scrolled to and drawn (the last entry in view), and the time
// to the window made (its QML loaded and made) apart. Cold: the
// first page of the process (its QML loaded) beside the first fetch;
// warm: the rest, interleaved within each round, several rounds. Each
// round prints its medians and the ratios with the load; the end prints
// p50 and p99 over every warm run, the ratios' medians and spreads. Goals:
// the first page drawn under 100 ms, all under 2 times the fetch alone.
//
//   QT_QPA_PLATFORM=offscreen build/main/bench/appscreens/bench_folder_history [rounds] [reps]
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <QAbstractItemModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/appmodel/app_model.h"
#include "app/hostclient/fake_shell_testing.h"
#include "app/hostclient/loopback_client.h"
#include "app/loop/loop.h"
#include "app/qtloop/qt_loop.h"
#include "app/screens/model/model_object.h"
#include "app/tessel/engine_setup.h"
#include "bench/common/interleaved.h"
#include "bench/common/load.h"
#include "lib/base/clock.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickModelPlugin)
Q_IMPORT_QML_PLUGIN(FernwickSettingsPlugin)
Q_IMPORT_QML_PLUGIN(FernwickFoldersPlugin)

namespace {

using namespace fernwick;
using namespace std::chrono_literals;
using app::hostclient::testing::FakeShell;
using app::hostclient::testing::SeenRequest;

constexpr int kPages = 200, kPerPage = 50, kPerDay = 100;
const std::string kTarget = "/shell/v1/folders/f1/history";

// The 200 pages' bodies by the address each is asked for at.
std::map<std::string, std::string> MakePages() {
  std::map<std::string, std::string> out;
  for (int p = 0; p < kPages; ++p) {
    std::string body = R"({"entries":[)";
    for (int i = 0; i < kPerPage; ++i) {
      const int n = p * kPerPage + i, day = n / kPerDay, minute = 1439 - (n % kPerDay) * 14;
      body += fmt::format(R"({}{{"id":"e{}","at":"2024-{:02}-{:02}T{:02}:{:02}:00Z","kind":"uploaded","path":"site/page-{}.html"}})",
                          i ? "," : "", n, 9 - day / 28, 28 - day % 28, minute / 60, minute % 60, n);
    }
    body += "]";
    if (p + 1 < kPages) body += fmt::format(R"(,"next":"c{}")", p + 1);
    body += "}";
    out[p == 0 ? kTarget : fmt::format("{}?before=c{}", kTarget, p)] = std::move(body);
  }
  return out;
}

// The item named name under top in the item tree, or the number of those
// whose name starts with it.
QQuickItem* Find(QQuickItem* top, const QString& name) {
  if (top->objectName() == name) return top;
  for (QQuickItem* c : top->childItems())
    if (QQuickItem* f = Find(c, name)) return f;
  return nullptr;
}
int CountNamed(QQuickItem* top, const QString& prefix) {
  int n = top->objectName().startsWith(prefix) ? 1 : 0;
  for (QQuickItem* c : top->childItems()) n += CountNamed(c, prefix);
  return n;
}

double Ms(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

struct Rig {
  FakeShell shell;
  base::FakeClock clock;
  app::loop::Loop loop{clock};
  app::qtloop::QtLoopDriver driver{app::qtloop::HooksOf(loop)};
  QQmlEngine engine;

  std::shared_ptr<app::hostclient::LoopbackHostClient> client() {
    return app::hostclient::LoopbackHostClient::Make(loop, shell.port(), std::string(64, 'a'),
                                                     app::hostclient::NetworkConfiguration::makeEphemeral());
  }
  // Runs Qt's events and the loop until done; false after 60 seconds.
  bool until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      loop.RunUntil([] { return true; }, 0ms);
    }
    return true;
  }

  // The 200 pages through the client alone; negative when one failed.
  double fetch() {
    auto c = client();
    int got = 0;
    bool failed = false;
    std::function<void(std::optional<std::string>)> ask = [&](std::optional<std::string> before) {
      c->folderHistory("f1", before, [&](std::optional<app::model::HistoryPage> page) {
        if (!page || page->entries.size() != kPerPage) {
          failed = true;
          return;
        }
        ++got;
        if (page->next) ask(page->next);
      });
    };
    const auto t0 = std::chrono::steady_clock::now();
    ask(std::nullopt);
    if (!until([&] { return failed || got == kPages; }) || failed) return -1;
    return Ms(t0);
  }

  struct Run {
    double open = 0, first = 0, all = 0, middle = 0, end = 0;  // ms; open: the window made, its QML loaded
    int made = 0;  // the history's rows made as items, at the end
  };

  // The page from nothing to its first page drawn, to all of them, then
  // scrolled to the middle and to the end; false when it did not fill.
  bool page(Run* run) {
    app::model::HostSnapshot s;
    s.folders.resize(1);
    app::model::Folder& f = s.folders[0];
    f.id = "f1";
    f.name = "Projects";
    f.path = "~/Projects";
    f.origin = app::model::FolderOrigin::local();
    f.synced = true;
    f.onThisMac = true;
    auto model = app::appmodel::AppModel::Make(loop, client(), s);
    auto face = std::make_unique<app::screens::ModelObject>(model, engine);
    QQmlComponent c(&engine);
    c.setData("import QtQuick\nimport QtQuick.Window\nimport Tessel\nimport Fernwick.Folders\n"
              "Window {\n property QtObject appModel\n width: 600\n height: 560\n visible: true\n"
              " TesselRoot {\n  fillsWindow: true\n  Flickable {\n   id: scroller\n   objectName: \"scroller\"\n"
              "   anchors.fill: parent\n   contentHeight: page.implicitHeight\n"
              "   FolderHistoryPage { id: page; objectName: \"page\"; width: 570; model: appModel; folderID: \"f1\";"
              " viewport: scroller }\n"
              "  }\n }\n}\n",
              QUrl(QStringLiteral("file:///history_bench.qml")));
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        c.createWithInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(face.get())}})));
    if (!window) {
      std::fprintf(stderr, "bench_folder_history: %s\n", qPrintable(c.errorString()));
      std::exit(1);
    }
    run->open = Ms(t0);
    QObject* pageItem = window->findChild<QObject*>(QStringLiteral("page"));
    auto* scroller = window->findChild<QQuickItem*>(QStringLiteral("scroller"));
    QObject* view = nullptr;
    for (QObject* o : pageItem->children())
      if (o->metaObject()->indexOfProperty("rows") >= 0) view = o;
    auto* rows = view ? view->property("rows").value<QAbstractItemModel*>() : nullptr;
    if (!rows || !scroller) return false;
    if (!until([&] { return rows->rowCount() > 0; })) return false;
    window->grabWindow();
    run->first = Ms(t0);
    constexpr int kRows = kPages * kPerPage + kPages * kPerPage / kPerDay;  // the entries and their days' titles
    if (!until([&] { return rows->rowCount() == kRows && shell.Count(kTarget) >= kPages; })) {
      std::fprintf(stderr, "bench_folder_history: %d rows after %zu pages\n", rows->rowCount(), shell.Count(kTarget));
      return false;
    }
    window->grabWindow();
    run->all = Ms(t0);
    // Scrolled to a place and drawn, again until the list's estimate of its
    // height holds still there.
    auto scrollTo = [&](double fraction, const QString& shows) {
      const auto t = std::chrono::steady_clock::now();
      auto shown = [&] { return shows.isEmpty() || Find(window->contentItem(), shows); };
      for (int i = 0; i < 50; ++i) {
        const double to = fraction * (scroller->property("contentHeight").toDouble() - scroller->height());
        if (i > 0 && scroller->property("contentY").toDouble() == to && shown()) break;
        scroller->setProperty("contentY", to);
        window->grabWindow();
      }
      return shown() ? Ms(t) : -1;
    };
    run->middle = scrollTo(0.5, {});
    run->end = scrollTo(1.0, QStringLiteral("entry-99-99"));
    if (run->middle < 0 || run->end < 0) {
      std::fprintf(stderr, "bench_folder_history: the end did not show the last entry\n");
      return false;
    }
    run->made = CountNamed(window->contentItem(), QStringLiteral("entry-"));
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("QT_QUICK_BACKEND")) ::setenv("QT_QUICK_BACKEND", "software", 1);
  ::setenv("TZ", "UTC", 1);
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  QGuiApplication qapp(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  Rig rig;
  fernwick::tessel::installTessel(rig.engine);
  const auto pages = MakePages();
  rig.shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    auto it = pages.find(s.target);
    FakeShell::Reply(w, it == pages.end() ? 404 : 200, it == pages.end() ? "{}" : it->second);
  });
  // The first window loads the QML: cold, beside the first fetch.
  Rig::Run cold;
  const double coldFetch = rig.fetch();
  if (coldFetch < 0 || !rig.page(&cold)) {
    std::fprintf(stderr, "bench_folder_history: the page did not fill\n");
    return 1;
  }
  std::printf("10,000 entries in 200 pages of 50 over 100 days; %d rounds of %d\n", rounds, reps);
  std::printf("cold: window made %.1f ms, first page drawn %.1f ms, all drawn %.1f ms, middle %.1f ms, end %.1f ms, fetch alone %.1f ms; "
              "all/fetch %.2f; %d rows made; load %s\n",
              cold.open, cold.first, cold.all, cold.middle, cold.end, coldFetch, cold.all / coldFetch, cold.made,
              fernwick::bench::LoadAverages().c_str());
  std::vector<double> firsts, alls, fetches, middles, ends, allRatios, firstRatios;
  std::vector<double> eachOpen, eachFirst, eachAll, eachFetch, eachMiddle, eachEnd;
  int made = 0;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> f, a, p, m, e;
    for (int i = 0; i < reps; ++i) {
      const bool fetchFirst = (r + i) % 2 == 0;
      double fetched = 0;
      Rig::Run run;
      if (fetchFirst) fetched = rig.fetch();
      const bool filled = rig.page(&run);
      if (!fetchFirst) fetched = rig.fetch();
      if (!filled || fetched < 0) {
        std::fprintf(stderr, "bench_folder_history: a run failed\n");
        return 1;
      }
      eachOpen.push_back(run.open);
      f.push_back(run.first);
      a.push_back(run.all);
      p.push_back(fetched);
      m.push_back(run.middle);
      e.push_back(run.end);
      made = std::max(made, run.made);
    }
    eachFirst.insert(eachFirst.end(), f.begin(), f.end());
    eachAll.insert(eachAll.end(), a.begin(), a.end());
    eachFetch.insert(eachFetch.end(), p.begin(), p.end());
    eachMiddle.insert(eachMiddle.end(), m.begin(), m.end());
    eachEnd.insert(eachEnd.end(), e.begin(), e.end());
    const auto sf = fernwick::bench::Of(f), sa = fernwick::bench::Of(a), sp = fernwick::bench::Of(p),
               sm = fernwick::bench::Of(m), se = fernwick::bench::Of(e);
    std::printf("round %d: first page drawn %.1f ms, all drawn %.1f ms, fetch alone %.1f ms; "
                "first/fetch %.3f, all/fetch %.2f; middle %.1f ms, end %.1f ms; load %s\n",
                r + 1, sf.median, sa.median, sp.median, sf.median / sp.median, sa.median / sp.median, sm.median,
                se.median, fernwick::bench::LoadAverages().c_str());
    firsts.push_back(sf.median);
    alls.push_back(sa.median);
    fetches.push_back(sp.median);
    middles.push_back(sm.median);
    ends.push_back(se.median);
    firstRatios.push_back(sf.median / sp.median);
    allRatios.push_back(sa.median / sp.median);
  }
  using fernwick::bench::PercentileOf;
  const auto line = [&](const char* what, const std::vector<double>& medians, const std::vector<double>& each) {
    const auto M = fernwick::bench::Of(medians);
    std::printf("%s: round medians %.1f ms (%.1f..%.1f); p50 %.1f ms, p99 %.1f ms over %zu runs\n", what, M.median,
                M.low, M.high, PercentileOf(each, 0.5), PercentileOf(each, 0.99), each.size());
  };
  std::printf("window made: p50 %.1f ms, p99 %.1f ms over %zu runs\n", PercentileOf(eachOpen, 0.5),
              PercentileOf(eachOpen, 0.99), eachOpen.size());
  line("first page drawn (goal under 100)", firsts, eachFirst);
  line("all drawn", alls, eachAll);
  line("fetch alone", fetches, eachFetch);
  line("scrolled to the middle, drawn", middles, eachMiddle);
  line("scrolled to the end, drawn", ends, eachEnd);
  const auto R = fernwick::bench::Of(allRatios);
  std::printf("all/fetch: median %.2f (%.2f..%.2f; goal under 2); rows made at most %d of 10,000; load %s\n",
              R.median, R.low, R.high, made, fernwick::bench::LoadAverages().c_str());
  return 0;
}
