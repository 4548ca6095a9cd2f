// `PanelTexts` in QML (module Fernwick.Panel): what the panel shows, made
// from the model's snapshot by the panel's rules: the waiting items with
// their button (conflicts grouped by folder), the recent HTML files, the
// sync line, the update's restart and whether the core stopped.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace fernwick::app::model {
struct HostSnapshot;
}

namespace fernwick::app::screens {

// The panel's values for one snapshot (see PanelTexts::panel).
QVariantMap PanelValues(const model::HostSnapshot& s);

class PanelTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit PanelTexts(QObject* parent = nullptr) : QObject(parent) {}

  // For model (a Model): {waiting: [{id, title, answers, button, pane}],
  // documents: [{id, name, subtitle}], installApp, syncLine,
  // showsSyncPause, paused, stopped, updateReady}; snapshot and updaterRev are only there for
  // bindings to follow them. Empty values without a Model.
  Q_INVOKABLE QVariantMap panel(QObject* model, const QJSValue& snapshot = QJSValue(), qint64 updaterRev = 0) const;
};

}  // namespace fernwick::app::screens
