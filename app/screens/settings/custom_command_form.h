// `CustomCommandForm` in QML (module Fernwick.Settings): the custom command
// sheet's model (app/sheets' CustomCommandModel) as QML properties, made
// once, when its `model` (a Model) is first set, and kept for the form's
// life: a new sheet makes a new form. `problem` is empty while there is
// none.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qqmlintegration.h>

#include <memory>

#include "app/appmodel/listeners.h"

namespace fernwick::app::appmodel {
class AppModel;
}
namespace fernwick::app::sheets {
class CustomCommandModel;
}

namespace fernwick::app::screens {

class CustomCommandForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString command READ command NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)

 public:
  explicit CustomCommandForm(QObject* parent = nullptr);
  ~CustomCommandForm() override;

  QObject* model() const { return face_; }
  // The first Model set makes the sheet's model; later ones are ignored.
  void setModel(QObject* model);

  QString command() const;
  QString problem() const;
  bool ready() const;

  // The whole text as typed; clears the problem.
  Q_INVOKABLE void setCommand(const QString& typed);
  // Submits the command; done is called with true when the core took it.
  Q_INVOKABLE void save(const QJSValue& done);

 signals:
  void modelChanged();
  void changed();

 private:
  QPointer<QObject> face_;
  std::shared_ptr<appmodel::AppModel> app_;
  std::shared_ptr<sheets::CustomCommandModel> sheet_;
  appmodel::Listening listening_;
};

}  // namespace fernwick::app::screens
