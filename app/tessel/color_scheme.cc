#include "app/tessel/color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace fernwick::tessel {
namespace {

constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";
constexpr auto kGroup = "org.freedesktop.appearance";
constexpr auto kKey = "color-scheme";

// A D-Bus variant may hold a variant (the portal's Read answers v of v).
QVariant unwrap(QVariant v) {
  for (int depth = 0; depth < 4 && v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>();
       ++depth)
    v = v.value<QDBusVariant>().variant();
  return v;
}

}  // namespace

TesselScheme::TesselScheme(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(kService, kPath, kInterface, "SettingChanged", this,
              SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
  call << QString::fromLatin1(kGroup) << QString::fromLatin1(kKey);
  // A short wait: a desktop without a portal answers at once with an error.
  QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
    follow(darkFromPortal(reply.arguments().first()));
}

bool TesselScheme::darkFromPortal(const QVariant& value) {
  QVariant v = unwrap(value);
  if (v.metaType() != QMetaType::fromType<uint>() && v.metaType() != QMetaType::fromType<int>()) return false;
  return v.toUInt() == 1;
}

void TesselScheme::setDark(bool dark) {
  fixed_ = true;
  if (dark_ == dark) return;
  dark_ = dark;
  emit darkChanged();
}

void TesselScheme::followDesktop() {
  fixed_ = false;
  follow(desktopDark_);
}

void TesselScheme::follow(bool dark) {
  desktopDark_ = dark;
  if (fixed_ || dark_ == dark) return;
  dark_ = dark;
  emit darkChanged();
}

void TesselScheme::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group == QLatin1String(kGroup) && key == QLatin1String(kKey)) follow(darkFromPortal(value.variant()));
}

}  // namespace fernwick::tessel
