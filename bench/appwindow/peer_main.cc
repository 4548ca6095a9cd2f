// bench_appwindow_peer ADDRESS FOLDER: the plain program bench_appwindow
// compares an app's window with. One Qt Quick window of 800 × 600 holding
// one QtWebEngine Quick web view at ADDRESS, on a persistent profile whose
// storage and cache lie in FOLDER (kept from one start to the next, as an
// app's are) and whose agent ends " FernwickApp/2", so the core answers it
// as it answers an app's window. It prints "committed <ms since the epoch>"
// on standard output when its first load commits (the view's history is
// reset then with its first entry), and ends when its window closes or on
// Ctrl+W.
#include <QAbstractItemModel>
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QUrl>
#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

#include <cstdio>

namespace {

constexpr char kQml[] = R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
    width: 800; height: 600
    visible: true
    title: "Peer"
    WebEngineView {
        objectName: "view"
        anchors.fill: parent
        profile: peerProfile
        url: peerAddress
        focus: true
    }
    Shortcut { sequence: "Ctrl+W"; onActivated: Qt.quit() }
}
)";

// The web engine's sandbox cannot run for root, as for the app's window.
void PrepareEngine() {
  if (::geteuid() == 0) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + (flags.isEmpty() ? "" : " ") + "--no-sandbox");
  }
  QtWebEngineQuick::initialize();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_appwindow_peer ADDRESS FOLDER\n");
    return 2;
  }
  const QUrl address(QString::fromUtf8(argv[1]));
  const QString folder = QString::fromUtf8(argv[2]);
  PrepareEngine();
  QGuiApplication app(argc, argv);
  auto* profile = new QQuickWebEngineProfile(&app);
  profile->setStorageName(QStringLiteral("bench-appwindow-peer"));
  profile->setOffTheRecord(false);
  profile->setPersistentStoragePath(folder + QStringLiteral("/data"));
  profile->setCachePath(folder + QStringLiteral("/cache"));
  profile->setHttpUserAgent(profile->httpUserAgent() + QStringLiteral(" FernwickApp/2"));
  QQmlApplicationEngine engine;
  engine.rootContext()->setContextProperty(QStringLiteral("peerProfile"), profile);
  engine.rootContext()->setContextProperty(QStringLiteral("peerAddress"), address);
  engine.loadData(kQml);
  auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().front());
  QObject* view = window != nullptr ? window->findChild<QObject*>(QStringLiteral("view")) : nullptr;
  QObject* history = view != nullptr ? view->property("history").value<QObject*>() : nullptr;
  auto* items = history != nullptr ? history->property("items").value<QAbstractItemModel*>() : nullptr;
  if (items == nullptr) {
    std::fprintf(stderr, "bench_appwindow_peer: the window has no web view history\n");
    return 1;
  }
  // The view resets its history's models when a load commits, which gives
  // the list its first entry (it is reset before, too, while empty).
  bool told = false;
  QObject::connect(items, &QAbstractItemModel::modelReset, &app, [&told, items] {
    if (told || items->rowCount() == 0) return;
    told = true;
    std::printf("committed %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
  });
  return app.exec();
}
