// The Qt part of fernwick-app (see qt_session.h): the application object,
// the run loop driven from Qt's event loop, the signal pipe and the
// session's end as termination requests, and the window manager, which
// routes the core's addresses, and shows its notices (as desktop
// notifications or its notice card) and the welcome window at launch, the
// tray item with its panel (an ordinary window where no tray is), the
// alert windows, and the in-app web windows, which show the core's pages
// where the desktop has no browser for them (the web engine is started
// before the application object).
#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "app/appmodel/app_model.h"
#include "app/entry/qt_session.h"
#include "app/film/film_setup.h"
#include "app/launch/app_defaults.h"
#include "app/qtloop/qt_loop.h"
#include "app/screens/shell/desktop_notifier.h"
#include "app/screens/shell/import_plugins.h"
#include "app/screens/shell/qt_alert_windows.h"
#include "app/screens/shell/status_item_controller.h"
#include "app/screens/shell/window_manager.h"
#include "app/webwindow/web_windows.h"

Q_IMPORT_QML_PLUGIN(FernwickWebPlugin)
Q_IMPORT_QML_PLUGIN(FernwickFindPlugin)
// The welcome window's film plays in the film view.
Q_IMPORT_QML_PLUGIN(FilmPlugin)

using fernwick::app::entry::QtSession;
namespace screens = fernwick::app::screens;

extern "C" __attribute__((visibility("default"))) int fernwick_app_run_qt(QtSession* s) {
  fernwick::film::prepareFilm();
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
  // The app's windows over its model; a launch that only shows an alert
  // (an older copy that would not quit) has no model and makes none.
  std::optional<fernwick::app::launch::AppDefaults> defaults;
  std::optional<screens::WindowManager> windows;
  std::optional<screens::DesktopNotifier> notifier;
  std::optional<fernwick::app::webwindow::WebWindows> web;  // goes before the window manager
  std::optional<screens::StatusItemController> trayItem;  // goes before the window manager
  if (s->model) {
    defaults.emplace(s->defaultsPath);
    windows.emplace(s->model, &*defaults);
    windows->requestQuit = [s] { s->requestQuit(); };
    web.emplace(*windows, &*defaults);
    web->appCommand = [s, &windows](const std::string& command) {
      if (command == "settings") windows->showSettings(fernwick::app::model::SettingsPane::general);
      if (command == "quit") s->requestQuit();
      if (command == "openFile") s->model->chooseAFile();
    };
    windows->setInAppWindows(&*web);
    s->flushWindows = [&windows](std::function<void(bool)> done) {
      windows->flushSafariWindowsBeforeQuit(std::move(done));
    };
    notifier.emplace(*windows, *s->model);
    s->openURL = [&windows](const std::string& url) { windows->openHostURL(url); };
    s->notice = [&notifier](const fernwick::app::model::HostNotice& n) { notifier->show(n); };
    const bool tray = screens::StatusItemController::trayAvailable();
    if (!tray) std::fputs("Fernwick: no tray here: the panel opens as a window\n", stderr);
    trayItem.emplace(s->model, *windows, tray);
    trayItem->requestQuit = [s] { s->requestQuit(); };
    s->reopen = [&windows, &trayItem] {
      if (!trayItem->reopen()) windows->handleReopen();
    };
    for (const auto& url : std::exchange(s->urlsBefore, {})) s->openURL(url);
    for (const auto& n : std::exchange(s->noticesBefore, {})) s->notice(n);
  }
  if (s->exitBefore) return *s->exitBefore;
  if (windows && s->showWelcome) windows->showWelcome();
  if (trayItem) trayItem->reopen();  // the panel's window at launch where no tray is
  s->exit = [](int status) { QCoreApplication::exit(status); };
  screens::QtAlertWindows alerts;
  if (s->alertWindows) s->alertWindows(&alerts);
  const int status = QApplication::exec();
  if (s->alertWindows) s->alertWindows(nullptr);
  if (windows) windows->setInAppWindows(nullptr);
  s->exit = nullptr;
  s->flushWindows = nullptr;
  s->reopen = nullptr;
  s->notice = nullptr;
  s->openURL = nullptr;
  return status;
}
