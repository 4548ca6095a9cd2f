// WindowManager: the one owner of the app's own windows: the settings
// window, the welcome window, the request panel and the notice card. The
// app's Qt part makes one over the one app model and keeps it until the app
// quits; the tray, the settings screens and the notices call into it.
//
// It holds nothing of its own beyond its windows: what they show comes from
// the model's snapshot (each window's content reads it through one Model of
// the window manager's engine, made with the first window), and what it
// asks of the core goes out through the model. It follows the model by
// listening to its changes; a change only queues work on Qt's event loop,
// which reads the values as they are then (appearance, a request whose
// attention rose, a dashboard open that waits for the core).
//
// Raising a window shows it, raises it and asks for the keyboard focus. The
// notice card never takes the focus. Everything runs on the GUI thread, the
// thread of the model's loop; queued work and timers hold the window
// manager through a QPointer and do nothing once it is gone. Quitting (the
// window manager's end) closes nothing: it sends no answer for the request
// the panel shows.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/host_notice.h"
#include "app/model/host_snapshot.h"
#include "app/model/screen_enums.h"
#include "app/model/settings_route.h"
#include "app/model/waiting_item.h"
#include "app/appmodel/listeners.h"
#include "app/controls/request_window.h"
#include "app/screens/shell/in_app_windows.h"

namespace fernwick::app::appmodel {
class AppModel;
}
namespace fernwick::app::launch {
class AppDefaults;
}
namespace fernwick::tessel {
class TesselScheme;
}
namespace fernwick::app::platform {
class LoopbackLookup;
}

namespace fernwick::app::screens {

class ModelObject;

// The settings window's size for its content's fitting height: 840 wide, as
// high as the content but 490 to 640.
QSize SettingsWindowSize(qreal fittingHeight);
// Where the notice card of that size goes in the available area: its
// top-right corner 18 in from the right edge and 12 down from the top.
QPoint NoticeCardOrigin(const QRect& available, QSize card);

class WindowManager : public QObject {
  Q_OBJECT

 public:
  // The user default the welcome window's close sets.
  static constexpr const char* kWelcomeDoneKey = "welcomeDone";

  // defaults keeps "welcomeDone" (none: nothing is kept); both outlive the
  // window manager.
  WindowManager(std::shared_ptr<appmodel::AppModel> model, launch::AppDefaults* defaults,
                QObject* parent = nullptr);
  ~WindowManager() override;

  // Settable service hooks: the windows reach the desktop only through them.
  // Hands an address to the person's browser (xdg-open by default).
  std::function<void(const std::string&)> openExternalURL;
  // Whether the desktop has a browser for https (HasHttpsBrowser by
  // default); without one core pages open in in-app windows.
  std::function<bool()> hasBrowser;
  // The default browser's bundle identifier (LiveDefaultBrowserBundleID).
  std::function<std::optional<std::string>()> defaultBrowserBundleID;
  // Whether a name resolves to loopback, answered once on the model's loop
  // (the system resolver with a time limit of 0.4 s by default).
  std::function<void(const std::string&, std::function<void(bool)>)> resolvesLocalhost;
  // Asks the app to quit (Ctrl+Q in the settings and welcome windows).
  std::function<void()> requestQuit;
  // Whether a window opened by openHostURL is raised.
  bool presentsSafariWindows = true;
  // The page a sample model opens as its dashboard: "dashboard-preview.html"
  // beside the program, none when missing.
  std::function<std::optional<std::string>()> bundledDashboard;
  // The welcome window's film, its HTML text (WelcomeFilm by default), and
  // the tray icon its hint shows, an image address (the tray's own icon
  // when the app has it); none: the tile, the hint's text alone.
  std::function<std::optional<std::string>()> welcomeFilm;
  std::function<std::optional<std::string>()> welcomeTrayIcon;
  // The available area of the screen the panels go on.
  std::function<QRect()> availableArea;
  // The frame of the window of the installed app with that id, in the
  // desktop's bottom-left coordinates (LiveAskingWindowFrame by default).
  std::function<std::optional<controls::Rect>(const std::string& appID)> askingWindowFrame;
  // The available areas of all screens (every screen's by default); the
  // request panel goes into the one that shows most of the asking window.
  std::function<std::vector<QRect>()> screenAreas;

  // Windows.
  void showSettings(model::SettingsPane pane) { showSettings(model::SettingsRoute::pane(pane)); }
  void showSettings(const model::SettingsRoute& route);
  void showWelcome();
  void openBundledDashboard();
  // The app opened again while it runs: the last visible in-app window, the
  // visible settings window, the last minimised in-app window (restored),
  // else the welcome window.
  void handleReopen();
  // An address the core asks the app to open: a core page the desktop's
  // browser cannot show opens in an in-app window, anything else goes to
  // the browser.
  void openHostURL(const std::string& url);
  // The in-app web windows (none: every address goes to the browser); they
  // outlive the window manager's use of them.
  void setInAppWindows(InAppWindows* windows) { inApp_ = windows; }
  InAppWindows* inAppWindows() const { return inApp_; }
  // Asks every in-app window to save before the app quits (the person is
  // asked about one that cannot): done(false) keeps the app running.
  void flushSafariWindowsBeforeQuit(std::function<void(bool)> done);
  // An in-app window was opened or reused: a welcome window over it closes,
  // which finishes the welcome.
  void inAppWindowShown();

  // The request panel for one waiting item, built or updated, not shown;
  // none when the core does not take answers now.
  QQuickWindow* prepareRequestPanel(const model::WaitingItem& item);
  // Prepares and raises the panel.
  void showRequest(const model::WaitingItem& item);

  // Notices.
  // Where a notice leads: the dashboard at its route, or a settings pane.
  void open(const model::HostNoticeTarget& target);
  // The notice card for a notice the desktop did not show.
  void showNoticeFallback(const model::HostNotice& notice);
  // The card of a sample notification, without an action.
  void showNotificationFallback(model::SampleNotification sample);

  // The windows, for the app's parts and tests.
  QQuickWindow* settingsWindow() const { return settings_; }
  QQuickWindow* welcomeWindow() const { return welcome_; }
  QQuickWindow* requestPanel() const { return request_; }
  QQuickWindow* noticeCard() const { return notice_; }
  const std::optional<std::string>& shownItemID() const { return shownItemID_; }
  bool pendingOpenDashboard() const { return pendingOpenDashboard_; }
  QQmlEngine& engine() { return engine_; }
  // A window of the shell's QML module ("SettingsWindow"), its Model set;
  // the tray's panel is made here too. It is deleted with the window
  // manager at the latest.
  QQuickWindow* makeWindow(const char* type, const QVariantMap& properties = {});

 private slots:
  void settingsOpenDashboard();
  void settingsShowWelcome();
  void settingsAnswer(const QString& itemID);
  // A link a pane opens: through openHostURL, as the core's own links.
  void settingsOpenURL(const QString& url);
  void welcomeOpenFile();
  void welcomeOpenDashboard();
  void keyShowSettings();
  void keyQuit();
  // An answer of the panel for itemID, with the path a chooser picked and
  // the text the person typed.
  void requestAnswered(const QString& itemID, const QString& answer, const QString& path, const QString& text);
  void requestCloseAsked();
  void noticeTriggered();

 private:
  QQuickItem* contentOf(QQuickWindow* window) const;
  void closeWelcome();
  void applyAppearance(model::Appearance appearance);
  // The observations of one change of the snapshot, queued.
  void snapshotChanged();
  void flushPendingOpenDashboard();
  // A stopped core is said, a core that has answered is asked for the
  // dashboard: true when one of them settled the wish.
  bool settleDashboard();
  void showRaisedRequest(const model::HostSnapshot& before, const model::HostSnapshot& now);
  void requestClosed(QQuickWindow* panel);
  void welcomeClosed(QQuickWindow* window);
  void showCard(const QString& title, const QString& message, const QString& footnote, const QString& action,
                std::function<void()> run);
  void setWelcomeDone();
  QRect area() const;
  // The request panel at its content's height and at width (else its
  // content's), placed.
  void fitRequestPanel(const model::WaitingItem& item, std::optional<int> width);
  // The request panel over the asking app's window, else centred.
  void placeRequestPanel(const model::WaitingItem& item);

  std::vector<QWindow*> inAppWindowList() const;

  std::shared_ptr<appmodel::AppModel> model_;
  launch::AppDefaults* defaults_;
  InAppWindows* inApp_ = nullptr;
  std::unique_ptr<platform::LoopbackLookup> lookup_;
  QQmlEngine engine_;
  std::unique_ptr<ModelObject> face_;
  tessel::TesselScheme* scheme_ = nullptr;
  QPointer<QQuickWindow> settings_;
  QPointer<QQuickWindow> welcome_;
  QPointer<QQuickWindow> request_;
  QPointer<QQuickWindow> notice_;
  std::vector<QPointer<QQuickWindow>> made_;  // every window made and not yet deleted
  std::optional<std::string> shownItemID_;
  std::function<void()> noticeRun_;
  bool pendingOpenDashboard_ = false;
  bool quitting_ = false;
  // The requests' attention counts as the last observation saw them.
  model::HostSnapshot seen_;
  appmodel::Listening listening_;
};

}  // namespace fernwick::app::screens
