// A folder's history page filled from 200 pages, against fetching them.
//
// A shell interface on 127.0.0.1 serves one folder's history of 10,000
// entries as 200 pages of 50, newest first, each naming the next older
// page's cursor but the last; the entries spread over 100 days of 100, so
// that every other page ends inside a day. Peer: the loopback client alone
// fetching the 200 pages one after another, each page asked for as the one
// before arrives. Ours: the settings window's history page (570 wide) made
// for the folder over an app model on its own loopback client; the time to
// the first page drawn (its rows made and a frame drawn) and to the last
// (all 10,000 rows made, the last row's page asked for by the row before
// it, and a frame drawn). Interleaved within each round, several rounds;
// each round prints both medians and the ratios with the load; the end
// prints the medians, the ratios' medians and spreads. Goals: the first
// page drawn under 100 ms, all under 2 times the fetch alone.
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

  // The page from nothing to its first page drawn (*first) and to all of
  // them drawn (returned); negative when it did not fill.
  double page(double* first) {
    app::model::HostSnapshot s;
    s.folders = {{.id = "f1", .name = "Projects", .path = "~/Projects", .origin = app::model::FolderOrigin::local(),
                  .synced = true, .onThisMac = true}};
    auto model = app::appmodel::AppModel::Make(loop, client(), s);
    auto face = std::make_unique<app::screens::ModelObject>(model, engine);
    QQmlComponent c(&engine);
    c.setData("import QtQuick\nimport QtQuick.Window\nimport Tessel\nimport Fernwick.Folders\n"
              "Window {\n property QtObject appModel\n width: 600\n height: 560\n visible: true\n"
              " TesselRoot {\n  fillsWindow: true\n  Flickable {\n   anchors.fill: parent\n"
              "   contentHeight: page.implicitHeight\n"
              "   FolderHistoryPage { id: page; objectName: \"page\"; width: 570; model: appModel; folderID: \"f1\" }\n"
              "  }\n }\n}\n",
              QUrl(QStringLiteral("file:///history_bench.qml")));
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        c.createWithInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(face.get())}})));
    if (!window) {
      std::fprintf(stderr, "bench_folder_history: %s\n", qPrintable(c.errorString()));
      std::exit(1);
    }
    QObject* pageItem = window->findChild<QObject*>(QStringLiteral("page"));
    QObject* view = nullptr;
    for (QObject* o : pageItem->children())
      if (o->metaObject()->indexOfProperty("days") >= 0) view = o;
    auto* days = view ? view->property("days").value<QAbstractItemModel*>() : nullptr;
    if (!days) return -1;
    auto rows = [&] {
      int n = 0;
      for (int g = 0; g < days->rowCount(); ++g)
        n += days->data(days->index(g, 0), Qt::UserRole + 2).value<QAbstractItemModel*>()->rowCount();
      return n;
    };
    if (!until([&] { return days->rowCount() > 0; })) return -1;
    window->grabWindow();
    *first = Ms(t0);
    if (!until([&] { return rows() == kPages * kPerPage && shell.Count(kTarget) >= kPages; })) {
      std::fprintf(stderr, "bench_folder_history: %d rows after %zu pages\n", rows(), shell.Count(kTarget));
      return -1;
    }
    window->grabWindow();
    const double all = Ms(t0);
    if (days->rowCount() != kPages * kPerPage / kPerDay) return -1;
    return all;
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
  // The first window loads the QML: once apart.
  double warm = 0;
  if (rig.page(&warm) < 0) {
    std::fprintf(stderr, "bench_folder_history: the page did not fill\n");
    return 1;
  }
  std::printf("10,000 entries in 200 pages of 50 over 100 days; %d rounds of %d\n", rounds, reps);
  std::vector<double> firsts, alls, fetches, firstRatios, allRatios;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> f, a, p;
    for (int i = 0; i < reps; ++i) {
      const bool fetchFirst = (r + i) % 2 == 0;
      double first = 0, fetched = 0, all = 0;
      if (fetchFirst) fetched = rig.fetch();
      all = rig.page(&first);
      if (!fetchFirst) fetched = rig.fetch();
      if (all < 0 || fetched < 0) {
        std::fprintf(stderr, "bench_folder_history: a run failed\n");
        return 1;
      }
      f.push_back(first);
      a.push_back(all);
      p.push_back(fetched);
    }
    const auto sf = fernwick::bench::Of(f), sa = fernwick::bench::Of(a), sp = fernwick::bench::Of(p);
    std::printf("round %d: first page drawn %.1f ms, all drawn %.1f ms, fetch alone %.1f ms; "
                "first/fetch %.3f, all/fetch %.2f; load %s\n",
                r + 1, sf.median, sa.median, sp.median, sf.median / sp.median, sa.median / sp.median,
                fernwick::bench::LoadAverages().c_str());
    firsts.push_back(sf.median);
    alls.push_back(sa.median);
    fetches.push_back(sp.median);
    firstRatios.push_back(sf.median / sp.median);
    allRatios.push_back(sa.median / sp.median);
  }
  const auto F = fernwick::bench::Of(firsts), A = fernwick::bench::Of(alls), P = fernwick::bench::Of(fetches),
             R = fernwick::bench::Of(allRatios);
  std::printf("first page drawn: median %.1f ms (%.1f..%.1f; goal under 100)\n", F.median, F.low, F.high);
  std::printf("all drawn: median %.1f ms (%.1f..%.1f); fetch alone: median %.1f ms (%.1f..%.1f)\n", A.median, A.low,
              A.high, P.median, P.low, P.high);
  std::printf("all/fetch: median %.2f (%.2f..%.2f; goal under 2)\n", R.median, R.low, R.high);
  return 0;
}
