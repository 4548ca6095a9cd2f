#include "app/screens/shell/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "app/appmodel/app_model.h"
#include "app/screens/model/qs.h"
#include "app/screens/shell/window_manager.h"
#include "app/strings/notify.h"

namespace fernwick::app::screens {
namespace {

constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";
constexpr auto kInterface = "org.freedesktop.Notifications";
constexpr auto kAppName = "Fernwick";
constexpr auto kDefault = "default";

}  // namespace

DesktopNotifier::DesktopNotifier(WindowManager& windows, appmodel::AppModel& model, QDBusConnection bus,
                                 QObject* parent)
    : QObject(parent), windows_(windows), model_(model), bus_(std::move(bus)) {
  if (bus_.isConnected())
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
}

void DesktopNotifier::show(const model::HostNotice& notice) {
  // The folder is looked up now, while the notice is new.
  std::optional<std::string> folder;
  if (notice.folderID)
    if (auto f = model_.snapshot().folder(*notice.folderID)) folder = f->name;
  if (!bus_.isConnected()) return windows_.showNoticeFallback(notice);
  if (markup_) return notify(notice, folder);
  // The server's capabilities first, once: whether the body is markup.
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call, kAnswerWithinMs), this);
  QPointer<DesktopNotifier> self(this);
  QObject::connect(watch, &QDBusPendingCallWatcher::finished, this, [self, notice, folder](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (!self) return;
    QDBusPendingReply<QStringList> reply = *w;
    if (reply.isError()) return self->windows_.showNoticeFallback(notice);
    self->markup_ = reply.value().contains(QStringLiteral("body-markup"));
    self->notify(notice, folder);
  });
}

void DesktopNotifier::notify(const model::HostNotice& notice, const std::optional<std::string>& folder) {
  QString body = qs(strings::Notify::body(notice));
  if (*markup_) body = body.toHtmlEscaped();
  auto known = serverIDs_.find(notice.id);
  const uint replaces = known == serverIDs_.end() ? 0 : known->second;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  call << QString::fromLatin1(kAppName) << replaces << QString() << QString::fromStdString(strings::Notify::title(notice, folder))
       << body << QStringList{QString::fromLatin1(kDefault), qs(strings::Notify::open(notice))} << QVariantMap()
       << int32_t{-1};
  auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call, kAnswerWithinMs), this);
  QPointer<DesktopNotifier> self(this);
  QObject::connect(watch, &QDBusPendingCallWatcher::finished, this, [self, notice](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (!self) return;
    QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) return self->windows_.showNoticeFallback(notice);
    self->remember(notice.id, reply.value(), notice.opens());
  });
}

std::optional<uint> DesktopNotifier::serverID(const std::string& noticeID) const {
  auto known = serverIDs_.find(noticeID);
  if (known == serverIDs_.end()) return std::nullopt;
  return known->second;
}

void DesktopNotifier::remember(const std::string& noticeID, uint serverID, const model::HostNoticeTarget& target) {
  if (auto known = serverIDs_.find(noticeID); known != serverIDs_.end()) {
    targets_.erase(known->second);
    known->second = serverID;
  } else {
    serverIDs_[noticeID] = serverID;
    order_.push_back(noticeID);
    if (order_.size() > kRemembered) {
      if (auto oldest = serverIDs_.find(order_.front()); oldest != serverIDs_.end()) {
        targets_.erase(oldest->second);
        serverIDs_.erase(oldest);
      }
      order_.pop_front();
    }
  }
  targets_[serverID] = target;
}

void DesktopNotifier::actionInvoked(uint id, const QString& key) {
  if (key != QLatin1String(kDefault)) return;
  auto t = targets_.find(id);
  if (t == targets_.end()) return;
  windows_.open(t->second);
}

}  // namespace fernwick::app::screens
