// `SyncFace` in QML (module Fernwick.Settings): the Sync pane's rules over a
// Model's snapshot as plain QML values: the account card (its name, key,
// avatar letter and status, the refused key and the key kept in a file),
// the account and team folders in display order with their dots, lines and
// what their controls show, the view-only teams' note, and the texts of a
// folder's stop-syncing question from the copy the pane holds. Texts from
// the core are cleaned. Each call takes the snapshot only so that a binding
// follows it.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class SyncFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit SyncFace(QObject* parent = nullptr) : QObject(parent) {}

  // {title ("@alice"), subtitle ("Connected · sync key ending 4f2a"),
  // avatar ("A"), status, paused, keyInFile, keyRefused}.
  Q_INVOKABLE QVariantMap account(QObject* model, const QJSValue& snapshot = QJSValue()) const;
  // The folders to list, in order: [{id, name, path, subtitle, dot, here,
  // served, synced, team, cannotSetUp, conflicts, review (its label, ""
  // for none), route (the dashboard route of its files), fileManagerNote}].
  Q_INVOKABLE QVariantList folders(QObject* model, const QJSValue& snapshot = QJSValue()) const;
  // "1 team you can only view", ...; "" for none.
  Q_INVOKABLE QString viewOnlyTeams(QObject* model, const QJSValue& snapshot = QJSValue()) const;
  // The stop-syncing question of a held folder (a row of folders()): its
  // title and message; "" for none.
  Q_INVOKABLE QString stopSyncingTitle(const QVariantMap& folder) const;
  Q_INVOKABLE QString stopSyncingMessage(const QVariantMap& folder) const;
  // The hosted service's dashboard page as an address to open; "" when the
  // text makes no valid https or http address.
  Q_INVOKABLE QString dashboardURL() const;
  // The first character a person sees of name, upper-cased; "" for none.
  Q_INVOKABLE QString avatarLetter(const QString& name) const;
};

}  // namespace fernwick::app::screens
