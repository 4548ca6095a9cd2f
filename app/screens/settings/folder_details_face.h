// `FolderDetailsFace` in QML (module Fernwick.Settings): what a folder row's
// details and a folder's page show, over a Model's snapshot and its pending
// switches (see FolderDetails), as one plain value; the texts of the
// questions asked before something is taken away; and the two flows those
// views start (find a missing folder, merge a folder into its parent). Each
// call takes the snapshot and the Model's pendingRev only so that a binding
// follows them.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class FolderDetailsFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit FolderDetailsFace(QObject* parent = nullptr) : QObject(parent) {}

  // {found: false} when the snapshot holds no such folder; else {found,
  // id, name, path, address, served, synced, team, connected, pathLine,
  // problem ("missing", "viewer" or ""), missingTitle, viewerSub, findIt,
  // wouldFind, wouldSetUpAgain, wouldShowInFinder, openRoute, copiedNote,
  // sync ("none", "connect", "toggle"), syncValue, syncEnabled, rowSyncSub,
  // pageSyncSub, history, historySummary, statusTitle, statusLine, statusDot
  // ("green", "muted"), wasTeam, hasShared, shared {service, on},
  // sharedToggle {value, enabled}, children [{id, name, line, merge}],
  // mergeLabel, childrenTitle, childrenSub, removeEnabled, removeNote,
  // removeKind ("stopTrustingSync", "stopTrusting")}.
  Q_INVOKABLE QVariantMap details(QObject* model, const QString& folderID, const QJSValue& snapshot = QJSValue(),
                                  const QJSValue& pendingRev = QJSValue()) const;

  // The question of a kind ("stopTrusting", "stopTrustingSync",
  // "stopTrustingUnsaved" with its documents, "disconnect", "sharedOff")
  // about the folder: {title, message, confirm, danger}; {} for a folder
  // the snapshot does not hold or another kind.
  Q_INVOKABLE QVariantMap question(QObject* model, const QString& folderID, const QString& kind,
                                   const QStringList& documents = {}) const;

  Q_INVOKABLE void findIt(QObject* model, const QString& folderID) const;
  Q_INVOKABLE void merge(QObject* model, const QString& childID) const;
};

}  // namespace fernwick::app::screens
