// `FolderRows` in QML (module Fernwick.Settings): the Folders pane's groups
// below its cards as a list model over a Model's snapshots, one row per
// drawn row in order (see FolderPaneRows), so that a list view makes only
// the rows in view. Each new snapshot is compared with the last: rows that
// came or went are inserted or removed, and of the others only those whose
// look changed are announced, so a rename redraws its row and its
// children's, not the pane.
//
// Roles (ListedRows): kind ("title", "folder", "viewOnly", "blocked",
// "accessHelp", "access"), group ("local", "account", "blocked",
// "readAccess"), first and last (its place in its card) and row, its texts
// as one value. A folder's row: {id, name, path, here, tint, synced, elbow,
// inside, address, link (empty for none), status, plainStatus, waiting,
// cannotSetUp, dashboardRoute, copyHelp, copyLabel, copyText, copiedNote,
// addressNote, finderNote}; a title's or line's {text}; a blocked file's
// {entry, title}; a grant's {id, place, pages, removeLabel}.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <qqmlintegration.h>

#include <vector>

#include "app/controls/folder_pane_rows.h"
#include "app/screens/model/listed_rows.h"

namespace fernwick::app::screens {

class ModelObject;

class FolderRows : public ListedRows {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)

 public:
  explicit FolderRows(QObject* parent = nullptr);
  ~FolderRows() override;

  QObject* source() const;
  void setSource(QObject* source);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  void sourceChanged();

 private:
  // Brings the rows to the source's present snapshot.
  void follow();

  QPointer<ModelObject> source_;
  QMetaObject::Connection heard_;
  std::vector<controls::FolderPaneRows::Row> rows_;
  std::vector<controls::FolderPaneRows::Row> next_;  // the rows made from the last snapshot
};

}  // namespace fernwick::app::screens
