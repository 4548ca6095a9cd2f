// `ChangePortForm` in QML (module Fernwick.Settings): the change-port
// sheet's model (app/sheets' ChangePortModel) as QML properties, made once,
// when its `model` (a Model) is first set, and kept for the form's life: a
// new sheet makes a new form. `problem` is empty while there is none.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qqmlintegration.h>

#include <memory>

#include "app/screens/model/model_form.h"

namespace fernwick::app::sheets {
class ChangePortModel;
}

namespace fernwick::app::screens {

class ChangePortForm : public ModelForm {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(QStringList documents READ documents NOTIFY changed)
  Q_PROPERTY(QString documentsLine READ documentsLine NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
  Q_PROPERTY(int currentPort READ currentPort NOTIFY changed)
  Q_PROPERTY(QString lead READ lead NOTIFY changed)
  Q_PROPERTY(QString currentNote READ currentNote NOTIFY changed)

 public:
  explicit ChangePortForm(QObject* parent = nullptr);

  QString text() const;
  QString problem() const;
  QStringList documents() const;
  // The documents joined by ", ".
  QString documentsLine() const;
  bool ready() const;
  QString actionTitle() const;
  int currentPort() const;
  // "Every Fernwick address … Visits to port N will keep forwarding …"
  QString lead() const;
  // "Currently N".
  QString currentNote() const;

  Q_INVOKABLE void setText(const QString& typed);
  // Submits the port; done is called with true when the core took it.
  Q_INVOKABLE void save(const QJSValue& done);

 private:
  std::shared_ptr<void> make(const std::shared_ptr<appmodel::AppModel>& app) override;

  std::shared_ptr<sheets::ChangePortModel> sheet_;
};

}  // namespace fernwick::app::screens
