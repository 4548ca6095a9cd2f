// `FolderHistoryView` in QML (module Fernwick.Folders): one visit of a
// folder's history page. Given the Model and a folder id it makes a new
// history model for that folder (a new id makes another, so two folders'
// entries never mix), asks it for the newest page and hands its entries to
// QML as `rows`, one per drawn row in order: each day's title, then its
// entries as the rows of its card, so that a list view makes only the rows
// in view. Pages that arrive add rows behind the last ones (the first of
// their entries joining the last card when its day is the same); nothing
// already listed is made again. A page that adds rows asks for the one
// before it, as its last row counts as shown once it is listed; the list's
// last row, when made, asks too (`loadMore`). Both ask on the loop's next
// turn, through `loadMore`.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <qqmlintegration.h>

#include <memory>
#include <vector>

#include "app/model/history_entry.h"
#include "app/screens/model/listed_rows.h"

namespace fernwick::app::appmodel {
class AppModel;
class FolderHistoryModel;
}  // namespace fernwick::app::appmodel

namespace fernwick::app::screens {

class ModelObject;

// The drawn rows of a history (ListedRows' roles): kind "day" or "entry";
// group the day's label; first and last an entry's place in its card; row
// {group, index, day, kind, symbol, title, detail, time}, group the day's
// place and index the entry's in its day.
class HistoryRows : public ListedRows {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  explicit HistoryRows(QObject* parent) : ListedRows(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Lists the entries of all behind the ones taken so far: the first of
  // them joins the last card when its day is the last day's. Linear in the
  // new entries.
  void take(const std::vector<model::HistoryEntry>& all);
  void clear();
  size_t taken() const { return taken_; }

 private:
  struct Row {
    bool day = false;  // the title of a day, else one of its entries
    size_t group = 0, index = 0;
    bool first = false, last = false;
    model::HistoryEntry entry;  // a title's: its label in day
  };
  std::vector<Row> rows_;
  size_t taken_ = 0, days_ = 0;
};

class FolderHistoryView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString folderID READ folderID WRITE setFolderID NOTIFY folderIDChanged)
  Q_PROPERTY(bool present READ present NOTIFY snapshotChanged)
  Q_PROPERTY(QString title READ title NOTIFY snapshotChanged)
  Q_PROPERTY(bool showsLog READ showsLog NOTIFY snapshotChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY historyChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY historyChanged)
  Q_PROPERTY(QObject* rows READ rows CONSTANT)

 public:
  explicit FolderHistoryView(QObject* parent = nullptr);
  ~FolderHistoryView() override;

  QObject* model() const { return face_; }
  void setModel(QObject* model);
  QString folderID() const { return folderID_; }
  void setFolderID(const QString& id);

  // The snapshot holds the folder.
  bool present() const;
  // "Folder history · <name>".
  QString title() const;
  // In sample mode always; else while the core allows "sync.revealLog".
  bool showsLog() const;
  bool loaded() const;
  bool empty() const;
  QObject* rows() const { return rows_; }

  // The page before the last, unless one is loading or none is left.
  Q_INVOKABLE void loadMore();
  // The sync log: a note in sample mode, else the core's.
  Q_INVOKABLE void showLog();
  // Back to the Folders pane.
  Q_INVOKABLE void back();

 signals:
  void modelChanged();
  void folderIDChanged();
  void snapshotChanged();
  void historyChanged();

 private:
  void start();
  void drop();

  QPointer<QObject> face_;
  std::shared_ptr<appmodel::AppModel> app_;
  QString folderID_;
  std::shared_ptr<appmodel::FolderHistoryModel> history_;
  HistoryRows* rows_;
  QMetaObject::Connection snapshotLink_;
};

}  // namespace fernwick::app::screens
