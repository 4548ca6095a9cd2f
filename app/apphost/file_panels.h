// FilePanels: the file choosers of an app page's picks ("chooseFile",
// "chooseFolder", "saveFile"), shown once the core allowed the pick. One
// chooser at a time on the window; while it is open the window's event
// loop goes on. When it ends and the call is still in flight, the person's
// choice goes to the core as a "native" frame ({"path": …}, or null when
// they cancelled); the core then ends the call, or asks again with its
// reason why it refused the choice. The chooser is waited for on a thread
// of its own, not in a nested loop of the main thread: the web engine
// holds back some of its own work in nested loops, and the page's next
// calls must still reach the window (and be told "busy").
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QWindow;

namespace fernwick::apphost {

class Bridge;

// The chooser's parent as the portal names it: "x11:<hex id>" under X11,
// else "".
QString PortalParent(QWindow* window);

class FilePanels : public QObject {
  Q_OBJECT

 public:
  // window: the app's window (none once it is gone).
  FilePanels(Bridge* bridge, std::function<QWindow*()> window, QString app_name, QObject* parent = nullptr);
  // Waits for an open chooser's thread.
  ~FilePanels() override;

  // The pick hook of the bridge: shows the chooser for the call under key,
  // or ends it "busy" while one is open or without a window.
  void Pick(const QString& key, const QString& method, const QJsonObject& args, const QString& refusal);

  bool open() const { return open_; }

 private:
  void Chosen(const QString& key, const std::optional<std::vector<std::string>>& chosen);

  QPointer<Bridge> bridge_;
  std::function<QWindow*()> window_;
  QString app_name_;
  bool open_ = false;
  std::thread chooser_;  // the last chooser's wait; joined before the next
};

}  // namespace fernwick::apphost
