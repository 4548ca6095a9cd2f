#include "app/screens/settings/change_port_form.h"

#include "app/appmodel/app_model.h"
#include "app/screens/model/qs.h"
#include "app/sheets/change_port.h"
#include "app/strings/advanced.h"

namespace fernwick::app::screens {

ChangePortForm::ChangePortForm(QObject* parent) : ModelForm(parent) {}

std::shared_ptr<void> ChangePortForm::make(const std::shared_ptr<appmodel::AppModel>& app) {
  sheet_ = sheets::ChangePortModel::Make(app);
  follow(sheet_->onChange);
  return sheet_;
}

QString ChangePortForm::text() const { return sheet_ ? qs(sheet_->text()) : QString(); }
QString ChangePortForm::problem() const { return sheet_ && sheet_->problem() ? qs(*sheet_->problem()) : QString(); }

QStringList ChangePortForm::documents() const {
  QStringList out;
  if (sheet_)
    for (const std::string& d : sheet_->documents()) out.push_back(qs(d));
  return out;
}

QString ChangePortForm::documentsLine() const {
  return sheet_ ? qs(strings::Advanced::openDocuments(sheet_->documents())) : QString();
}

bool ChangePortForm::ready() const { return sheet_ && sheet_->ready(); }
QString ChangePortForm::actionTitle() const { return sheet_ ? qs(sheet_->actionTitle()) : QString(); }
int ChangePortForm::currentPort() const { return sheet_ ? static_cast<int>(sheet_->currentPort()) : 0; }
QString ChangePortForm::lead() const { return sheet_ ? qs(strings::Advanced::portMoveBody(sheet_->currentPort())) : QString(); }
QString ChangePortForm::currentNote() const {
  return sheet_ ? qs(strings::Advanced::portCurrent(sheet_->currentPort())) : QString();
}

void ChangePortForm::setText(const QString& typed) {
  if (sheet_) sheet_->setText(typed.toStdString());
}

void ChangePortForm::save(const QJSValue& done) {
  // The answer may come after the sheet went (Cancel or Escape while it
  // ran): a port the core took then still closes whatever sheet is up.
  if (sheet_) sheet_->save(answer(done));
}

}  // namespace fernwick::app::screens
