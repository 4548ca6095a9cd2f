// DesktopNotifier: the core's notices as desktop notifications, through the
// notification server of the session bus (org.freedesktop.Notifications).
// Each notice is sent with Notify: the app's name, the server's id of this
// notice's last notification (so that a notice that comes again replaces
// it) else 0, no icon, the notice's title and body (the body escaped when
// the server reads markup in it), one "default" action labelled with the
// notice's open text, no hints and the server's own time-out. Invoking the
// default action opens the notice's target through the window manager.
//
// Without a bus or a server, on an error, or with no answer within 2
// seconds, the notice shows as the window manager's notice card instead.
// There is no step that asks for permission. The notifier remembers at most
// kRemembered notices' ids, dropping the oldest.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "app/model/host_notice.h"

namespace fernwick::app::appmodel {
class AppModel;
}

namespace fernwick::app::screens {

class WindowManager;

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  static constexpr int kAnswerWithinMs = 2000;
  static constexpr size_t kRemembered = 256;

  // Both outlive the notifier.
  DesktopNotifier(WindowManager& windows, appmodel::AppModel& model,
                  QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  // Shows a notice; returns at once.
  void show(const model::HostNotice& notice);
  // The server's id of the notice's last notification, once it answered.
  std::optional<uint> serverID(const std::string& noticeID) const;

 private slots:
  void actionInvoked(uint id, const QString& key);

 private:
  void notify(const model::HostNotice& notice, const std::optional<std::string>& folder);
  void remember(const std::string& noticeID, uint serverID, const model::HostNoticeTarget& target);

  WindowManager& windows_;
  appmodel::AppModel& model_;
  QDBusConnection bus_;
  // Whether the server reads markup in bodies, once it said.
  std::optional<bool> markup_;
  std::map<std::string, uint> serverIDs_;                // notice id -> server id
  std::map<uint, model::HostNoticeTarget> targets_;      // server id -> where it leads
  std::deque<std::string> order_;                        // notice ids, oldest first
};

}  // namespace fernwick::app::screens
