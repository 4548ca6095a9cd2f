// TrayItem: an app window's item in the desktop's tray, a StatusNotifierItem
// with its menu over dbusmenu (the program's own status item code). The
// item is served on a thread of its own; picks come back on the main
// thread. The menu: the page's entries, a separator when there are any,
// then "Open <App>" and "Quit <App>".
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/apphost/menu_entries.h"

namespace fernwick::statusitem {
class AppItem;
}

namespace fernwick::apphost {

class TrayItem : public QObject {
  Q_OBJECT

 public:
  struct Picks {
    std::function<void(const QString& id)> entry;
    std::function<void()> open, quit;
  };
  // The item of app id with this icon; none, with the reason in *why, when
  // the session has no bus or no tray (no StatusNotifierWatcher or no host
  // showing items).
  static std::unique_ptr<TrayItem> Connect(const std::string& id, const QImage& icon, Picks picks, std::string* why);
  ~TrayItem() override;

  // The item's title (its tooltip's title too) and the tooltip's text.
  void SetLook(const QString& title, const QString& tooltip);
  void SetMenu(const std::vector<MenuEntry>& entries, const QString& app_name);

 private:
  TrayItem(std::unique_ptr<statusitem::AppItem> item, Picks picks);
  // Runs fn on the main thread, unless this item is gone by then.
  void OnMain(std::function<void()> fn);

  std::unique_ptr<statusitem::AppItem> item_;
  Picks picks_;
  std::thread loop_;
};

}  // namespace fernwick::apphost
