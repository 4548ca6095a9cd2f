#include "app/screens/settings/custom_command_form.h"

#include "app/appmodel/app_model.h"
#include "app/sheets/custom_command.h"

namespace fernwick::app::screens {

CustomCommandForm::CustomCommandForm(QObject* parent) : ModelForm(parent) {}

std::shared_ptr<void> CustomCommandForm::make(const std::shared_ptr<appmodel::AppModel>& app) {
  sheet_ = sheets::CustomCommandModel::Make(app);
  follow(sheet_->onChange);
  return sheet_;
}

QString CustomCommandForm::command() const { return sheet_ ? QString::fromStdString(sheet_->command()) : QString(); }
QString CustomCommandForm::problem() const {
  return sheet_ && sheet_->problem() ? QString::fromStdString(*sheet_->problem()) : QString();
}
bool CustomCommandForm::ready() const { return sheet_ && sheet_->ready(); }

void CustomCommandForm::setCommand(const QString& typed) {
  if (!sheet_) return;
  sheet_->setCommand(typed.toStdString());
}

void CustomCommandForm::save(const QJSValue& done) {
  // The answer may come after the sheet went (Cancel or Escape while it
  // ran): the action stays sent and nothing is left to tell.
  if (sheet_) sheet_->save(answer(done, false));
}

}  // namespace fernwick::app::screens
