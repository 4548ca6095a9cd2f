// `SetUpForm` in QML (module Fernwick.Sync): a folder set-up sheet's model
// (app/sheets' SetUpSheetModel) as QML properties, made once when the form
// is complete from its `model` (a Model), `folderID` and `startPath`, and
// kept for the form's life; later changes to those are ignored. `refusal`
// is empty while there is none; `countsLine` is what a first sync of an
// existing folder would do, empty until the core asked to confirm.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <qqmlintegration.h>

#include <memory>

#include "app/appmodel/listeners.h"

namespace fernwick::app::appmodel {
class AppModel;
}
namespace fernwick::app::sheets {
class SetUpSheetModel;
}

namespace fernwick::app::screens {

class SetUpForm : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString folderID READ folderID WRITE setFolderID NOTIFY modelChanged)
  Q_PROPERTY(QString startPath READ startPath WRITE setStartPath NOTIFY modelChanged)
  Q_PROPERTY(bool made READ made NOTIFY changed)
  Q_PROPERTY(QString path READ path NOTIFY changed)
  Q_PROPERTY(bool existing READ existing NOTIFY changed)
  Q_PROPERTY(QString countsLine READ countsLine NOTIFY changed)
  Q_PROPERTY(QString refusal READ refusal NOTIFY changed)
  Q_PROPERTY(bool working READ working NOTIFY changed)
  Q_PROPERTY(bool following READ following NOTIFY changed)

 public:
  explicit SetUpForm(QObject* parent = nullptr);
  ~SetUpForm() override;

  void classBegin() override {}
  void componentComplete() override;

  QObject* model() const { return face_; }
  void setModel(QObject* model);
  QString folderID() const { return folderID_; }
  void setFolderID(const QString& id);
  QString startPath() const { return startPath_; }
  void setStartPath(const QString& path);

  bool made() const { return sheet_ != nullptr; }
  QString path() const;
  bool existing() const;
  QString countsLine() const;
  QString refusal() const;
  bool working() const;
  bool following() const;

  // A new folder at path.
  Q_INVOKABLE void chooseNew(const QString& path);
  // A folder the person already has, from the app's folder chooser.
  Q_INVOKABLE void chooseExisting();
  // A new place from the app's folder chooser: a non-empty answer is taken
  // as chooseNew; no chooser or a cancel changes nothing.
  Q_INVOKABLE void chooseNewFromChooser();
  // Asks the core to set the folder up at the place.
  Q_INVOKABLE void setUp();

 signals:
  void modelChanged();
  void changed();

 private:
  void make();

  bool complete_ = false;
  QPointer<QObject> face_;
  QString folderID_, startPath_;
  std::shared_ptr<appmodel::AppModel> app_;
  std::shared_ptr<sheets::SetUpSheetModel> sheet_;
  appmodel::Listening listening_;
};

}  // namespace fernwick::app::screens
