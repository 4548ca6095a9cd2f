// Notifier: an app window's notifications, over the desktop's
// org.freedesktop.Notifications service on the session bus. A tag names a
// notification: the next one with the same tag replaces it (replaces_id).
// Clicking a notification (its "default" action) is told with its tag.
#pragma once

#include <QDBusConnection>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

namespace fernwick::apphost {

class Notifier : public QObject {
  Q_OBJECT

 public:
  // app: the name the desktop shows as the sender; icon: the app's icon
  // file; entry: the app's desktop entry name (without ".desktop").
  Notifier(QDBusConnection bus, QString app, QString icon, QString entry, QObject* parent = nullptr);

  // Shows a notification; done gets the page's answer: ok, "permission_denied"
  // (no notification service) or "io_error".
  void Show(const QString& title, const QString& body, const QString& tag, std::function<void(QJsonObject)> done);
  // clicked(tag) runs on the main thread when a notification shown here is
  // clicked.
  void OnClicked(std::function<void(const QString& tag)> clicked) { clicked_ = std::move(clicked); }

  // The notifications kept for their tag or click at most.
  static constexpr size_t kKept = 256;

 private Q_SLOTS:
  void ActionInvoked(uint id, const QString& action);
  void Closed(uint id, uint reason);

 private:
  void Forget(uint id);

  QDBusConnection bus_;
  QString app_, icon_, entry_;
  bool listening_ = false;
  std::function<void(const QString&)> clicked_;
  std::map<QString, uint> by_tag_;   // tag → the id shown last
  std::map<uint, QString> shown_;    // id → tag ("" without)
};

}  // namespace fernwick::apphost
