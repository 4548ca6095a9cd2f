// The Qt part of fernwick-app (see qt_session.h): the application object,
// the run loop driven from Qt's event loop, the signal pipe and the
// session's end as termination requests, and the window manager, which
// routes the core's addresses, and shows its notices (as desktop
// notifications or its notice card) and the welcome window at launch.
#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <unistd.h>

#include "app/entry/qt_session.h"
#include "app/launch/app_defaults.h"
#include "app/qtloop/qt_loop.h"
#include "app/screens/shell/desktop_notifier.h"
#include "app/screens/shell/import_plugins.h"
#include "app/screens/shell/window_manager.h"

using fernwick::app::entry::QtSession;
namespace screens = fernwick::app::screens;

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
  fernwick::app::launch::AppDefaults defaults(s->defaultsPath);
  screens::WindowManager windows(s->model, &defaults);
  screens::DesktopNotifier notifier(windows, *s->model);
  s->openURL = [&windows](const std::string& url) { windows.openHostURL(url); };
  s->notice = [&notifier](const fernwick::app::model::HostNotice& n) { notifier.show(n); };
  for (const auto& url : std::exchange(s->urlsBefore, {})) s->openURL(url);
  for (const auto& n : std::exchange(s->noticesBefore, {})) s->notice(n);
  if (s->exitBefore) return *s->exitBefore;
  if (s->showWelcome) windows.showWelcome();
  s->exit = [](int status) { QCoreApplication::exit(status); };
  const int status = QApplication::exec();
  s->exit = nullptr;
  s->notice = nullptr;
  s->openURL = nullptr;
  return status;
}
