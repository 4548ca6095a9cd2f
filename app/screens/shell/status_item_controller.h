// StatusItemController: the app in the tray. Its icon shows whether
// something waits; a left click opens (or closes) the panel window under
// the pointer, and the tray's menu (the right click) holds the menu model's
// rows, built anew from the model's snapshot each time it is about to show.
// What the menu and the panel ask for is done by the window manager and the
// app model. The controller keeps nothing of the model's: icon, menu and
// panel are built from the snapshot as it is when they show, and follow it.
//
// Where no tray is there (no StatusNotifierItem watcher with a host, no
// XEmbed tray), the panel opens as an ordinary window titled "Fernwick", at
// launch and whenever the app is opened again; closing it leaves the app
// running.
//
// The panel window is frameless, on top and takes keys; it closes when it
// loses focus, which is as near as the desktop lets us come to closing on a
// click anywhere else. Each panel is shown once and dropped on closing; the
// next one is made while the app is idle (after launch and after each
// close), hidden and following the snapshot, so that a click only places
// and shows it. Everything runs on the GUI thread; queued work holds the
// controller through a QPointer.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/appmodel/listeners.h"
#include "app/controls/menu_model.h"
#include "app/model/host_snapshot.h"

class QMenu;
class QSystemTrayIcon;

namespace fernwick::app::appmodel {
class AppModel;
}

namespace fernwick::app::screens {

class WindowManager;

// Where the panel of that size goes for a click at point in the available
// area: centred on the point, kept 8 inside the area's left and right edges
// (the right rule wins on an area narrower than the panel and 16), its top
// 6 below the point, or its bottom 6 above it when it would run off the
// area's bottom (a panel at the bottom of the screen).
QPoint PanelOrigin(QPoint point, QSize panel, const QRect& available);

// The panel window's shape at that size: its rectangle with the corners
// rounded at a radius of 12, row by row, so that the desktop shows through
// them with no compositor needed.
QRegion PanelShape(QSize size);

// The tray menu's texts and commands by row id.
namespace TrayMenu {
enum class Command {
  none,
  restartToUpdate,
  toggleSync,
  openDashboard,
  openAFile,
  installAnApp,
  openRecoveredChanges,
  openSettings,
  checkForUpdates,
  quit,
};
// The row's title: the status line by its kind, the fixed rows' texts, and
// for any other id the title of the waiting item or the name of the recent
// document of that id (empty when neither has it).
std::string title(const controls::MenuRow& row, const model::HostSnapshot& snapshot,
                  const controls::MenuUpdatePhase& phase);
Command command(std::string_view id);
}  // namespace TrayMenu

class StatusItemController : public QObject {
  Q_OBJECT

 public:
  // Both outlive the controller. With tray false the panel is a window of
  // its own (no tray here).
  StatusItemController(std::shared_ptr<appmodel::AppModel> model, WindowManager& windows, bool tray,
                       QObject* parent = nullptr);
  ~StatusItemController() override;

  // Whether a tray can show the item now: a StatusNotifierItem watcher with
  // a host on the session bus, or an XEmbed tray.
  static bool trayAvailable();

  // Asks the application to end (the app's quit request); set by the app.
  std::function<void()> requestQuit;

  // A left click on the item at the pointer: every click first marks the
  // waiting items seen; then the open panel closes, else it opens.
  void clicked(QPoint pointer);
  // The app was opened again while it runs; without a tray the panel
  // window shows (true), else nothing (false).
  bool reopen();

  // The menu model's rows as they are now, and the tray's menu made of them.
  std::vector<controls::MenuRow> menuRows() const;
  void buildMenu(QMenu& menu);
  controls::MenuUpdatePhase updatePhase() const;

  // The panel under the pointer; none left open to close.
  void openPanel(QPoint pointer);
  void closePanel();
  QQuickWindow* panel() const { return panel_; }
  // The next panel, made and hidden, once the app was idle since the last
  // one closed (none before that, or when it did not load).
  QQuickWindow* nextPanel() const { return next_; }
  QSystemTrayIcon* item() const { return item_.get(); }
  QMenu* menu() const { return menu_.get(); }
  // The icon shown now: "tray-icon-alert" while something waits for the
  // person, else "tray-icon".
  const QString& iconName() const { return iconName_; }

  // The menu's commands.
  void run(TrayMenu::Command command);
  // A submenu's entry: a waiting item (the request panel for a program's
  // request, else its settings pane) or a recent HTML file.
  void openMenuChild(const std::string& id);

 private slots:
  void panelOpenMenu();
  void panelOpenDashboard();
  void panelOpenSettings(const QString& pane);
  void panelAnswer(const QString& itemID);
  void panelQuit();
  void panelOpenFile();
  void panelInstallApp();
  void panelRestartToUpdate();
  void panelOpenDocument(const QString& documentID);

 private:
  void refreshIcon();
  // The size of the panel's content.
  static QSize contentSize(QQuickWindow* w);
  // A panel window, hidden, its signals wired to the controller.
  QQuickWindow* makePanel();
  // Makes the next panel once the events queued now have run.
  void prepareNext();
  void answer(const model::WaitingItem& item);
  void followSize();
  void menuAboutToShow();

  std::shared_ptr<appmodel::AppModel> model_;
  WindowManager& windows_;
  bool tray_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> item_;
  QPointer<QQuickWindow> panel_, next_;
  bool nextQueued_ = false;
  QString iconName_;
  QIcon icon_, alertIcon_;
  bool sizeQueued_ = false;
  appmodel::Listening listening_;
};

}  // namespace fernwick::app::screens
