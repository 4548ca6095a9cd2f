// `AppsRows` in QML (module Fernwick.Apps): the Apps pane's lists below its
// switches as a list model over a Model's snapshots, one row per drawn row
// in order (see AppsPaneRows), so that a list view makes only the rows in
// view. Each new snapshot is compared with the last: rows that came or went
// are inserted or removed, and of the others only those whose record
// changed are announced, so a rename redraws its row, not the pane. A
// row's texts are made when a view reads it, so a snapshot that changes
// every record makes the texts of the rows in view alone. Running times
// are as of the snapshot's arrival.
//
// Roles (ListedRows): kind ("stopNotice", "title", "empty", "run",
// "agentNote", "app", "service", "grant", "page"), group ("notices",
// "running", "installed", "services", "grants", "pages"), first and last
// (its place in its card) and row, its values as one map. An app's or
// service's row: {index, id, name, storedName, subtitle, missing}, index
// its place in installedApps; a run's {index, id, appID, title, subtitle,
// icon}; a stop notice's {index, id, appID, text}; a grant's or page's
// {index, id, title, subtitle, removable}; a title's or note's {}.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <qqmlintegration.h>

#include <vector>

#include "app/controls/apps_pane_rows.h"
#include "app/screens/model/listed_rows.h"

namespace fernwick::app::screens {

class ModelObject;

class AppsRows : public ListedRows {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)

 public:
  explicit AppsRows(QObject* parent = nullptr);
  ~AppsRows() override;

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
  bool withServices_ = false;
  // Made without their texts, which data makes for the rows a view reads.
  std::vector<controls::AppsPaneRows::Row> rows_;
  std::vector<controls::AppsPaneRows::Row> next_;  // the rows made from the last snapshot
  base::SysTime now_{};  // the clock as the rows were made
  controls::AppsPaneRows::Memo memo_;
  uint64_t seen_ = 0;  // the source's count of snapshots made, at the last follow
};

}  // namespace fernwick::app::screens
