// WebWindows: the app's in-app web windows, oldest first, each driven by a
// SafariWebController, over one persistent web profile in the app's data
// folder and one WebDownloads for all of them. The window manager asks it
// to open core pages (reusing a window that shows the dashboard or the same
// document) and to move every window to a new core port; a window leaves
// the list when it closes.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/shell/in_app_windows.h"
#include "app/webwindow/web_controller.h"

class QQuickWebEngineProfile;

namespace fernwick::app::screens {
class WindowManager;
}

namespace fernwick::app::webwindow {

class PrintPortal;
class WebDownloads;

class WebWindows : public QObject, public screens::InAppWindows {
  Q_OBJECT

 public:
  // The windows use the window manager's engine (the kit and its texts);
  // defaults keeps the page zoom. Both outlive this.
  WebWindows(screens::WindowManager& windows, launch::AppDefaults* defaults, QObject* parent = nullptr);
  ~WebWindows() override;

  // Service hooks, set before the first window opens.
  // The downloads folder (DownloadsFolder by default).
  std::function<std::string()> downloadsFolder;
  // Opens a file in the desktop's viewer (xdg-open by default).
  std::function<void(const std::string&)> openFile;
  // Puts text on the clipboard (Qt's clipboard by default).
  std::function<void(const std::string&)> copyToPasteboard;
  // The available area new windows fit into (the primary screen's).
  std::function<QRect()> availableArea;
  // Where the profile keeps its data ("<app data folder>/web" by default).
  std::string profileFolder;
  // The app's commands of the windows' menus ("settings", "quit",
  // "openFile"); none ignores them.
  std::function<void(const std::string&)> appCommand;
  // The clock of the windows' inputs and renderer ends (the steady clock
  // when none).
  std::function<loop::Time()> now;
  // The chooser of a page's file input (zenity's file selection by
  // default).
  std::function<void(bool multiple, bool folders, std::function<void(std::optional<std::vector<std::string>>)>)>
      chooseFiles;

  void open(const http::URL& url, int port, bool present) override;
  // A new window for url whatever the open ones show (a window a page asks
  // for has a view of its own), cascaded from the last one.
  SafariWebController* openNew(const std::optional<http::URL>& url, int port, bool load, bool present);
  std::vector<QWindow*> windows() const override;
  bool updateHostPort(int port) override;
  void flushBeforeQuit(std::function<void(bool)> done) override;

  const std::vector<std::unique_ptr<SafariWebController>>& controllers() const { return controllers_; }
  QQuickWebEngineProfile* profile();
  WebDownloads* downloads();
  // The failure alert a download showed last, while it is up.
  QQuickWindow* downloadAlert() const { return alert_; }

 private:
  SafariWebController* controllerOf(QObject* view) const;
  void willClose(SafariWebController* controller);
  void showAlert(QQuickWindow* over, const QString& message);
  void chooseWithZenity(bool multiple, bool folders, std::function<void(std::optional<std::vector<std::string>>)> done);
  WebContext context();

  screens::WindowManager& windows_;
  launch::AppDefaults* defaults_;
  QQuickWebEngineProfile* profile_ = nullptr;
  WebDownloads* downloads_ = nullptr;
  PrintPortal* portal_ = nullptr;
  std::vector<std::unique_ptr<SafariWebController>> controllers_;
  QPointer<QQuickWindow> alert_;
};

// The app's data folder: $FERNWICK_APP_DATA_DIR, else
// $XDG_DATA_HOME/fernwick (~/.local/share/fernwick).
std::string AppDataFolder();

}  // namespace fernwick::app::webwindow
