// LauncherApp: the app's one process from the hello to its end. It checks
// that this account owns the app, reaches the core's launcher socket (when
// nothing listens: the starting screen, the desktop app started with
// --no-welcome, up to 80 more tries 0.25 s apart, then the hand-over to the
// core that came up), says hello with the window's secret and acts on the
// answer: a launch opens the window on the app's address, a refusal is its
// alert and the end, a missing document is the loop of the missing-file
// alert (locate, uninstall, quit) on the same connection.
//
// The window is the QML of window_qml.h; its web view runs on the app's own
// persistent profile "fernwick-pageapp-<id>", storage and cache in the app's
// two window folders, its agent the engine's with " FernwickApp/2", the
// window cookie stored before the first load. "PageZoom" and the window's
// frame live in window.ini in the first window folder.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>

#include "app/apphost/host_link.h"
#include "app/apphost/launcher_info.h"
#include "app/apphost/window_rules.h"

class QQuickWebEngineProfile;

namespace fernwick::apphost {

class Bridge;
class PageHost;

class LauncherApp : public QObject {
  Q_OBJECT

 public:
  // name: the app's name (FERNWICK_APP_NAME); data_dir: the app's first
  // window folder (where app.json lies).
  LauncherApp(std::optional<LauncherInfo> info, std::string name, std::string secret, std::string data_dir);
  ~LauncherApp() override;

  // The handshake, run on the main thread while the event loop goes on:
  // true when the window shows the app's page and the application is to
  // run, false when the app is over (refused, quit, uninstalled or handed
  // over).
  bool Start();

  // The tries after the first that wait for a core the desktop app starts.
  static constexpr int kHostTries = 80;

 private:
  enum class Missing { kLocate, kUninstall, kQuit };

  bool Connect();
  bool Refuse(std::string_view code, std::string_view path = {});
  void ShowStarting();
  void OpenHost();
  bool HandOver();
  bool MissingLoop(std::unique_ptr<HostLink> link, std::string path);
  Missing AskMissing(const std::string& path);
  bool ConfirmUninstall();
  std::optional<std::string> PickHTMLFile(const std::string& near);
  bool Started(std::unique_ptr<HostLink> link, Launch launch, const QUrl& url);

  QQuickWindow* DocumentWindow();
  void Show(const QUrl& url, const QString& title);
  void SetWindowCookie(const QUrl& url);
  void ApplyWindowSpec(const std::optional<WindowSpec>& wish);
  void SetPageSize(Size page);
  // Centres the window, frame included, in its screen's free area.
  void Centre();
  void SetZoom(double zoom);
  void SaveFrame();
  void Listen();
  // Gives the page bridge the launch's origin, worker and hooks.
  void SetUpBridge();
  // Ends the application, also before its event loop runs.
  void End();

 private Q_SLOTS:
  // What the window's menus and keys ask for, by name.
  void Act(const QString& name);

 private:

  std::optional<LauncherInfo> info_;
  std::string name_;
  std::string secret_;
  std::string data_dir_;
  QSettings settings_;
  std::unique_ptr<HostLink> link_;
  std::optional<Launch> launch_;
  QQmlEngine engine_;
  QPointer<QQuickWindow> window_;
  QQuickWebEngineProfile* profile_ = nullptr;
  PageHost* host_ = nullptr;  // the web view's rules and panels, once launched
  Bridge* bridge_ = nullptr;  // the page's powers
  bool frame_was_saved_ = false;
  bool dark_ = false;
  bool ended_ = false;
};

}  // namespace fernwick::apphost
