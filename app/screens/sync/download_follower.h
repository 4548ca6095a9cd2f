// `DownloadFollower` in QML (module Fernwick.Sync): the first-download
// follow of a set-up sheet (app/sheets' FirstDownloadFollower) for the
// folder folderID names over a Model. While `running` is true and both are
// set it follows, from the moment it turned on; turning it off, changing
// either or deleting it ends the follow without any change.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <qqmlintegration.h>

#include <memory>

namespace fernwick::app::sheets {
class FirstDownloadFollower;
}

namespace fernwick::app::screens {

class DownloadFollower : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString folderID READ folderID WRITE setFolderID NOTIFY folderIDChanged)
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

 public:
  explicit DownloadFollower(QObject* parent = nullptr);
  ~DownloadFollower() override;

  QObject* model() const { return model_; }
  void setModel(QObject* model);
  QString folderID() const { return folderID_; }
  void setFolderID(const QString& id);
  bool running() const { return running_; }
  void setRunning(bool running);

 signals:
  void modelChanged();
  void folderIDChanged();
  void runningChanged();

 private:
  void restart();

  QPointer<QObject> model_;
  QString folderID_;
  bool running_ = false;
  std::shared_ptr<sheets::FirstDownloadFollower> follower_;
};

}  // namespace fernwick::app::screens
