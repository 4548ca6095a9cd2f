#include "app/apphost/notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "app/apphost/page_texts.h"

namespace fernwick::apphost {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

QJsonObject Denied() {
  return {{"ok", false},
          {"code", "permission_denied"},
          {"message", "Notifications are not available on this desktop, so show the message in the app instead."}};
}

bool NoService(const QDBusError& e) {
  return e.type() == QDBusError::ServiceUnknown || e.type() == QDBusError::NoServer ||
         e.type() == QDBusError::Disconnected ||
         e.name() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

Notifier::Notifier(QDBusConnection bus, QString app, QString icon, QString entry, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), app_(std::move(app)), icon_(std::move(icon)), entry_(std::move(entry)) {}

void Notifier::Show(const QString& title, const QString& body, const QString& tag,
                    std::function<void(QJsonObject)> done) {
  if (!bus_.isConnected()) return done(Denied());
  if (!listening_) {
    listening_ = bus_.connect(QString(), kPath, kService, QStringLiteral("ActionInvoked"), this,
                              SLOT(ActionInvoked(uint, QString))) &&
                 bus_.connect(QString(), kPath, kService, QStringLiteral("NotificationClosed"), this,
                              SLOT(Closed(uint, uint)));
  }
  const QString cut_tag = FirstChars(tag, 100);
  const auto last = by_tag_.find(cut_tag);
  const uint replaces = !cut_tag.isEmpty() && last != by_tag_.end() ? last->second : 0;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  QVariantMap hints{{"desktop-entry", entry_}};
  call << app_ << replaces << icon_ << FirstChars(title, 200) << FirstChars(body, 2000)
       << QStringList{QStringLiteral("default"), QString()} << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  QPointer<Notifier> self(this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [self, cut_tag, done = std::move(done)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) return done(NoService(reply.error()) ? Denied() : QJsonObject{{"ok", false}, {"code", "io_error"}});
            if (self) {
              const uint id = reply.value();
              // A replaced one is the same id again; the oldest goes first.
              if (!cut_tag.isEmpty()) {
                if (auto old = self->by_tag_.find(cut_tag); old != self->by_tag_.end() && old->second != id)
                  self->shown_.erase(old->second);
                self->by_tag_[cut_tag] = id;
              }
              self->shown_[id] = cut_tag;
              while (self->shown_.size() > kKept) self->Forget(self->shown_.begin()->first);
            }
            done({{"ok", true}, {"value", QJsonValue::Null}});
          });
}

void Notifier::ActionInvoked(uint id, const QString& action) {
  if (action != QStringLiteral("default")) return;
  const auto it = shown_.find(id);
  if (it == shown_.end()) return;
  const QString tag = it->second;
  if (clicked_) clicked_(tag);
}

void Notifier::Closed(uint id, uint) { Forget(id); }

void Notifier::Forget(uint id) {
  const auto it = shown_.find(id);
  if (it == shown_.end()) return;
  if (auto t = by_tag_.find(it->second); t != by_tag_.end() && t->second == id) by_tag_.erase(t);
  shown_.erase(it);
}

}  // namespace fernwick::apphost
