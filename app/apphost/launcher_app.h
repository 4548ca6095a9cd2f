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
//
// Once the window shows the page (launcher_life.cc): the core's "flush",
// "quit", "moved", "done" and "refuse" lines; the page asked to save before
// the window closes, the app quits, reloads or uninstalls, and one question
// when that fails, one decision at a time; Open in Browser, Show in your
// file manager and Uninstall; the host bar when the core went away, and the
// hand-over to the core that came back (a window's secret counts only with
// the core that started it, so the old window hands the app to the new
// core through $FERNWICK_APP_CORE --app <id> and ends).
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/apphost/bridge.h"
#include "app/apphost/host_link.h"
#include "app/apphost/launcher_info.h"
#include "app/apphost/window_rules.h"

class QQuickWebEngineProfile;
class QSessionManager;
class QTimer;

namespace fernwick::apphost {

class Bridge;
class FilePanels;
class PageHost;
class Powers;
class WindowMethods;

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

  // The window folders to remove once the application is over (the app was
  // uninstalled while its engine still wrote there).
  const std::vector<std::string>& Removed() const { return removed_; }

  // The tries after the first that wait for a core the desktop app starts.
  static constexpr int kHostTries = 80;
  static constexpr std::chrono::milliseconds kTryGap{250};
  // How long the core started for the hand-over has to hand the app to the
  // running core and end.
  static constexpr std::chrono::seconds kHandOverLimit{30};
  // The watch for the core's return, and the first try after the core went
  // away while the window was in front.
  static constexpr std::chrono::seconds kWatchGap{2};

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
  // The bridge's hooks of the window's methods and choosers.
  void AddWindowMethods(Bridge::Hooks& hooks);
  // Ends the application, also before its event loop runs.
  void End();

  // What launcher_powers.cc does: the window's own powers for the page,
  // the window shown again and hidden in the tray, the About box.
  void WirePowers(Bridge::Hooks& hooks);
  void ShowWindow();
  void HideInTray();
  void ShowAbout();

  // What launcher_life.cc does once the page shows.
  void HandleHostMessage(const std::string& line);
  void LostHost();
  // Asks the page to save; then(true) once nothing is left unsaved.
  void Flushed(std::function<void(bool)> then);
  // The unsaved-changes question: true when the person picks button.
  bool AskLoseChanges(std::string_view lead, std::string_view button);
  // One decision: the page asked to save, then, when that failed, the
  // unsaved-changes question with lead and button; then(go) once decided,
  // go when nothing was left unsaved or the person picked button.
  // REQUIRES: nothing else being decided (deciding_ is false); lead and
  // button outlive the decision.
  void Decide(std::string_view lead, std::string_view button, std::function<void(bool)> then);
  // Ctrl+Q, Ctrl+W, the window's close, the session's end and the core's
  // quit: one decision at a time, then the process ends.
  void RequestEnd();
  void EndProcess();
  // View › Reload and the core's reload: the check, then the reload.
  void CheckedReload(bool from_origin);
  void ReloadDocument(bool from_origin);
  void ApplyMoved(const std::string& path);
  void WatchHost();
  void ComeBack(bool start_host);
  // The launcher socket's file as the link was made, and whether a core
  // answers on a socket bound since.
  void NoteSocket();
  bool HostBack();
  // Ends the window's web view and closes the app's profile.
  void DropPage();
  void OpenInBrowser();
  void ShowInFiles();
  void UninstallApp();
  void Uninstalled();
  void SessionEnds(QSessionManager& manager);
  QObject* Page() const;

 private Q_SLOTS:
  // What the window's menus and keys ask for, by name.
  void Act(const QString& name);

 private:

  std::optional<LauncherInfo> info_;
  std::string name_;
  std::string secret_;
  std::string data_dir_;
  std::unique_ptr<QSettings> settings_;  // window.ini in data_dir_; none without it
  std::unique_ptr<HostLink> link_;
  std::optional<Launch> launch_;
  QQmlEngine engine_;
  QPointer<QQuickWindow> window_;
  QQuickWebEngineProfile* profile_ = nullptr;
  PageHost* host_ = nullptr;  // the web view's rules and panels, once launched
  Bridge* bridge_ = nullptr;  // the page's powers
  FilePanels* panels_ = nullptr;  // the choosers of the page's picks
  std::unique_ptr<WindowMethods> methods_;
  Powers* powers_ = nullptr;  // what the window does itself for the page
  QUrl launch_url_;  // what the window loads; follows the document's moves
  std::optional<std::string> moved_file_;
  bool closing_checked_ = false;  // the check for ending was passed
  bool deciding_ = false;         // a close, quit, reload or uninstall is being decided
  bool host_gone_ = false;        // the link ended; no launch answer since
  bool coming_back_ = false;      // a try to reach the core again is under way
  bool kept_ = false;             // Keep Open was picked when the core came back
  QTimer* host_watch_ = nullptr;
  std::pair<long long, long long> socket_identity_{0, 0};
  std::vector<std::string> removed_;
  bool frame_was_saved_ = false;
  bool dark_ = false;
  bool ended_ = false;
};

}  // namespace fernwick::apphost
