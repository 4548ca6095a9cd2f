// The Qt part of fernwick-app (see qt_session.h): the application object,
// the run loop driven from Qt's event loop, the signal pipe and the
// session's end as termination requests, and the browser for addresses.
#include <QApplication>
#include <QProcess>
#include <QSessionManager>
#include <QSocketNotifier>

#include <QtQml/qqmlextensionplugin.h>

#include <unistd.h>

#include "app/qtloop/qt_loop.h"
#include "app/entry/qt_session.h"
#include "app/screens/shell/qt_alert_windows.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickShellPlugin)

using fernwick::app::entry::QtSession;

extern "C" __attribute__((visibility("default"))) int fernwick_app_run_qt(QtSession* s) {
  QApplication app(s->argc, s->argv);
  QApplication::setQuitOnLastWindowClosed(false);
  fernwick::app::qtloop::QtLoopDriver driver(s->loop);
  QSocketNotifier signalNotifier(s->signalFd, QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [s] {
    char buf[64];
    while (::read(s->signalFd, buf, sizeof buf) > 0) {
    }
    s->requestQuit();
  });
  QObject::connect(&app, &QGuiApplication::commitDataRequest, [s](QSessionManager&) { s->requestQuit(); });
  s->openURL = [](const std::string& url) { QProcess::startDetached("xdg-open", {QString::fromStdString(url)}); };
  for (const auto& url : std::exchange(s->urlsBefore, {})) s->openURL(url);
  if (s->exitBefore) return *s->exitBefore;
  s->exit = [](int status) { QCoreApplication::exit(status); };
  fernwick::app::screens::QtAlertWindows alerts;
  if (s->alertWindows) s->alertWindows(&alerts);
  const int status = QApplication::exec();
  if (s->alertWindows) s->alertWindows(nullptr);
  s->exit = nullptr;
  s->openURL = nullptr;
  return status;
}
