// FilePanels: the file choosers of an app page's picks ("chooseFile",
// "chooseFolder", "saveFile"), shown once the core allowed the pick. One
// chooser at a time on the window; while it is open the window's event
// loop goes on. When it ends and the call is still in flight, the person's
// choice goes to the core as a "native" frame ({"path": …}, or null when
// they cancelled); the core then ends the call, or asks again with its
// reason why it refused the choice.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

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

  // The pick hook of the bridge: shows the chooser for the call under key,
  // or ends it "busy" while one is open or without a window.
  void Pick(const QString& key, const QString& method, const QJsonObject& args, const QString& refusal);

  bool open() const { return open_; }

 private:
  QPointer<Bridge> bridge_;
  std::function<QWindow*()> window_;
  QString app_name_;
  bool open_ = false;
};

}  // namespace fernwick::apphost
