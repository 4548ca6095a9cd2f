// `CustomCommandForm` in QML (module Fernwick.Settings): the custom command
// sheet's model (app/sheets' CustomCommandModel) as QML properties, made
// once, when its `model` (a Model) is first set, and kept for the form's
// life: a new sheet makes a new form. `problem` is empty while there is
// none.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

#include <memory>

#include "app/screens/model/model_form.h"

namespace fernwick::app::sheets {
class CustomCommandModel;
}

namespace fernwick::app::screens {

class CustomCommandForm : public ModelForm {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString command READ command NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)

 public:
  explicit CustomCommandForm(QObject* parent = nullptr);

  QString command() const;
  QString problem() const;
  bool ready() const;

  // The whole text as typed; clears the problem.
  Q_INVOKABLE void setCommand(const QString& typed);
  // Submits the command; done is called with true when the core took it.
  Q_INVOKABLE void save(const QJSValue& done);

 private:
  std::shared_ptr<void> make(const std::shared_ptr<appmodel::AppModel>& app) override;

  std::shared_ptr<sheets::CustomCommandModel> sheet_;
};

}  // namespace fernwick::app::screens
