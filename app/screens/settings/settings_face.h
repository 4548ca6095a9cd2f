// `SettingsFace` in QML (module Fernwick.Settings): the settings window's
// rules over a Model's snapshot as plain QML values: the sidebar's rows,
// what the content column shows for a route, the waiting requests of a
// pane, and the view of a sheet. A view is named by its QML type; `landed`
// says whether this module, or a pane's own module (Fernwick.Apps), holds
// it (a pane, page or sheet still to come draws nothing). Each call takes the snapshot only so that a binding
// follows it. An answer that reads as the last one to the same question
// is handed out as the same QML value, so that a new snapshot that changes
// none of it makes nothing anew.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <map>

namespace fernwick::app::screens {

class SettingsFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit SettingsFace(QObject* parent = nullptr) : QObject(parent) {}

  // The sidebar's rows: [{pane (raw value), title, symbol, tint, badge (0
  // for none)}].
  Q_INVOKABLE QJSValue rows(QObject* model, const QJSValue& snapshot = QJSValue()) const;
  // What a route (JSON form; anything else counts as General) shows:
  // {active (pane raw value), view, id, landed, url}.
  Q_INVOKABLE QJSValue show(QObject* model, const QJSValue& route, const QJSValue& snapshot = QJSValue()) const;
  // The waiting requests of a pane (raw value): [{id, title}], titles
  // cleaned; none for a value that is no pane.
  Q_INVOKABLE QJSValue waiting(QObject* model, const QString& pane, const QJSValue& snapshot = QJSValue()) const;
  // The view of a sheet (as a Model's `sheet`): {view, landed, url}, or {}
  // for null or a value that is no sheet.
  Q_INVOKABLE QVariantMap sheet(const QJSValue& sheet) const;

 private:
  struct Kept {
    QVariant made;
    QJSValue value;
  };
  // made as a QML value: the one kept under question when it reads the
  // same, else made and kept.
  QJSValue keep(const QString& question, QVariant made) const;
  mutable std::map<QString, Kept> kept_;  // by question: a few
};

// The file of a view in this module or a pane's own, and whether it is
// there.
QString SettingsViewURL(const QString& view);
bool SettingsViewLanded(const QString& view);

}  // namespace fernwick::app::screens
