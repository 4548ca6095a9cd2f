// The General pane's two cards with state of their own, as QML types of
// Fernwick.Settings over a Model:
//
// `NameCard`: the "Your name" card over a YourNameModel made once, when the
// Model is set (its draft starts from the stored name then): the switch,
// the mode ("off", "local", "account"), the field's text and the refusal
// under it, and the card's three calls.
//
// `FileTypeCard`: which application opens .fernwick files, as last read
// from the app model's default-app service (this app when there is none),
// and the switch's two moves: making this app the default, and, after the
// person confirmed, handing the type back. Each move that reached the
// service ends by reading the owner again; a failure is said as the
// model's note. Without a service the sample's switch moves the owner
// alone.
//
// GeneralFace: the pane's heading and the dashboard's address as shown.
// All of it lives on the loop's thread.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qqmlintegration.h>

#include <memory>

#include "app/appmodel/file_types.h"
#include "app/screens/model/model_form.h"

namespace fernwick::app::appmodel {
class AppModel;
}
namespace fernwick::app::sheets {
class YourNameModel;
}

namespace fernwick::app::screens {

class GeneralFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit GeneralFace(QObject* parent = nullptr) : QObject(parent) {}
  // "General".
  Q_INVOKABLE QString heading() const;
  // The sample's fixed address, else the core's, without one leading
  // "http://" or "https://" and without trailing slashes.
  Q_INVOKABLE QString dashboardAddress(QObject* model, const QJSValue& snapshot = QJSValue()) const;
};

class NameCard : public ModelForm {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool on READ on NOTIFY changed)
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(QString draft READ draft NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(bool isSample READ isSample NOTIFY changed)
  Q_PROPERTY(QString accountName READ accountName NOTIFY changed)

 public:
  explicit NameCard(QObject* parent = nullptr);

  bool on() const;
  QString mode() const;
  QString draft() const;
  // The refusal's text, "" when none.
  QString problem() const;
  bool isSample() const;
  QString accountName() const;

  Q_INVOKABLE void setUseName(bool on);
  Q_INVOKABLE void setDraft(const QString& text);
  Q_INVOKABLE void sayChange();

 private:
  std::shared_ptr<void> make(const std::shared_ptr<appmodel::AppModel>& app) override;

  std::shared_ptr<sheets::YourNameModel> name_;
};

class FileTypeCard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool isFernwick READ isFernwick NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)

 public:
  explicit FileTypeCard(QObject* parent = nullptr);
  ~FileTypeCard() override;

  QObject* model() const { return face_; }
  // Reads the owner at once.
  void setModel(QObject* model);
  bool isFernwick() const;
  // The row's subtitle for the owner.
  QString subtitle() const;
  // Off only outside the sample without a service.
  bool switchEnabled() const;

  // Reads the owner again (this app without a service).
  Q_INVOKABLE void readOwner();
  Q_INVOKABLE void makeDefault();
  Q_INVOKABLE void stopOpening();

 signals:
  void modelChanged();
  void changed();

 private:
  // Runs change on the service, then says a failure and reads the owner.
  void change(bool toFernwick);

  QPointer<QObject> face_;
  std::shared_ptr<appmodel::AppModel> app_;
  appmodel::FileTypeOwner owner_ = appmodel::FileTypeOwner::fernwick();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace fernwick::app::screens
