// `ConnectForm` in QML (module Fernwick.Sync): the live connect sheet's
// model (app/sheets' ConnectSheetModel) as QML properties, made once, when
// its `model` (a Model) is first set, and kept for the form's life; its end
// empties the key and clears the refusal. `refusal` is empty while there
// is none. Paste takes the clipboard's text, trimmed at both ends.
#pragma once

#include <QObject>
#include <QString>
#include <qqmlintegration.h>

#include <memory>

#include "app/screens/model/model_form.h"

namespace fernwick::app::sheets {
class ConnectSheetModel;
}

namespace fernwick::app::screens {

class ConnectForm : public ModelForm {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString username READ username NOTIFY changed)
  Q_PROPERTY(QString key READ key NOTIFY changed)
  Q_PROPERTY(QString refusal READ refusal NOTIFY changed)
  Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)

 public:
  explicit ConnectForm(QObject* parent = nullptr);
  // Ends the sheet model too.
  ~ConnectForm() override;

  QString username() const;
  QString key() const;
  QString refusal() const;
  bool connecting() const;
  bool ready() const;

  Q_INVOKABLE void setUsername(const QString& username);
  Q_INVOKABLE void setKey(const QString& key);
  // The clipboard's plain text without white space at either end; empty
  // when it holds no text.
  Q_INVOKABLE void paste();
  // Sends the connect. When the core takes it the model's sheet becomes the
  // one that follows (the account folder sheet, or none), also when this
  // form went meanwhile.
  Q_INVOKABLE void connect();
  // Empties the key and clears the refusal.
  Q_INVOKABLE void close();

 private:
  std::shared_ptr<void> make(const std::shared_ptr<appmodel::AppModel>& app) override;

  std::shared_ptr<sheets::ConnectSheetModel> sheet_;
};

}  // namespace fernwick::app::screens
