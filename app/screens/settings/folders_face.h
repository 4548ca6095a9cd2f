// `FoldersFace` in QML (module Fernwick.Settings): the Folders pane's rules
// over a Model's snapshot as plain QML values (its groups in order, each
// folder row's look, the blocked files and the read access), the clipboard
// the rows copy to, and the serve flow behind "Add a folder…". Each call
// takes the snapshot only so that a binding follows it.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class FoldersFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit FoldersFace(QObject* parent = nullptr) : QObject(parent) {}

  // The pane: {moveOffer, local: [row], showsLocal, showsAccount,
  // accountTitle, account: [row], viewOnly (text, empty for none), blocked:
  // [{entry, title}], showsBlocked, readAccess: [{id, place, pages,
  // removeLabel}]}. A row: {id, name, path, fullPath, here, tint, synced,
  // elbow, inside, address, link (empty for none), status, waiting,
  // cannotSetUp, dashboardRoute, copyHelp, copyLabel, copyText, copiedNote,
  // addressNote, finderNote}.
  Q_INVOKABLE QVariantMap pane(QObject* model, const QJSValue& snapshot = QJSValue()) const;
  // Puts text on the clipboard as plain text.
  Q_INVOKABLE void copy(const QString& text) const;
  // Lets the person pick a folder and serves it (or opens the add-folder
  // sheet for it); returns at once.
  Q_INVOKABLE void serveFolder(QObject* model) const;
};

}  // namespace fernwick::app::screens
