// AlertSamples (QML singleton of Fernwick.Shell): each alert of the app by
// its operation as a QML value {title, message, buttons}, with the samples
// the screen catalogue shows (two unsaved pages, port 4545, "notes.html",
// three files, version 2.1.0); AlertValue makes that value of any alert.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <string>
#include <vector>

#include "app/alerts/alert.h"

namespace fernwick::app::screens {

QVariantMap AlertValue(const alerts::Alert& alert);

// The operations the catalogue shows, in its order.
std::vector<std::string> AlertSampleOperations();

class AlertSamples : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // The sample alert of operation; an empty value for one it does not know.
  Q_INVOKABLE QVariantMap of(const QString& operation) const;
};

}  // namespace fernwick::app::screens
