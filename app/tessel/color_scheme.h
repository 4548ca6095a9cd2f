// `TesselScheme`: whether the desktop asks for dark windows. It reads the
// desktop portal's appearance setting (org.freedesktop.appearance
// color-scheme: 1 prefers dark) on the session bus and follows its changes;
// without a bus or a portal the scheme is light. Setting `dark` (a test, the
// gallery's --dark, the person's light or dark choice) fixes the scheme and
// stops following the portal; followDesktop follows it again.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

namespace fernwick::tessel {

class TesselScheme : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit TesselScheme(QObject* parent = nullptr);

  bool dark() const { return dark_; }
  void setDark(bool dark);
  // Follows the portal again, from its last known value.
  void followDesktop();

  // The portal's color-scheme value as a scheme: 1 is dark, anything else
  // (0 no preference, 2 prefers light, a value of another type) light.
  static bool darkFromPortal(const QVariant& value);

 signals:
  void darkChanged();

 private slots:
  void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void follow(bool dark);

  bool dark_ = false;
  bool fixed_ = false;
  bool desktopDark_ = false;  // the portal's scheme as last read
};

}  // namespace fernwick::tessel
