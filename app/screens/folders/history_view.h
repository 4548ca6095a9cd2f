// `FolderHistoryView` in QML (module Fernwick.Folders): one visit of a
// folder's history page. Given the Model and a folder id it makes a new
// history model for that folder (a new id makes another, so two folders'
// entries never mix), asks it for the newest page and hands its entries to
// QML as day groups: `days` lists the groups (`day`, `rows`), each group's
// `rows` its entries (`kind`, `symbol`, `title`, `detail`, `time`). Pages
// that arrive add rows behind the last ones and groups behind the last
// group; nothing already listed is made again. `loadMore` asks for the
// page before the last one on the loop's next turn.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qqmlintegration.h>

#include <memory>
#include <vector>

#include "app/model/history_entry.h"

namespace fernwick::app::appmodel {
class AppModel;
class FolderHistoryModel;
}  // namespace fernwick::app::appmodel

namespace fernwick::app::screens {

class ModelObject;

// The entries of one day group, in order.
class HistoryRows : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  enum Role { kind = Qt::UserRole + 1, symbol, title, detail, time };
  explicit HistoryRows(QObject* parent) : QAbstractListModel(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void append(std::vector<model::HistoryEntry> entries);

 private:
  std::vector<model::HistoryEntry> rows_;
};

// The day groups, in order.
class HistoryDays : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  enum Role { day = Qt::UserRole + 1, rows };
  explicit HistoryDays(QObject* parent) : QAbstractListModel(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  // Groups entries behind the ones taken so far: the first of their days
  // joins the last group when it has the same label.
  void take(const std::vector<model::HistoryEntry>& all);
  void clear();

 private:
  struct Group {
    QString day;
    HistoryRows* rows;
  };
  std::vector<Group> groups_;
  size_t taken_ = 0;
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
  Q_PROPERTY(QObject* days READ days CONSTANT)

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
  QObject* days() const { return days_; }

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
  HistoryDays* days_;
  QMetaObject::Connection snapshotLink_;
};

}  // namespace fernwick::app::screens
