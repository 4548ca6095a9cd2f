#include "app/screens/settings/custom_command_form.h"

#include "app/appmodel/app_model.h"
#include "app/screens/model/model_object.h"
#include "app/sheets/custom_command.h"

namespace fernwick::app::screens {

CustomCommandForm::CustomCommandForm(QObject* parent) : QObject(parent) {}

CustomCommandForm::~CustomCommandForm() { listening_.stop(); }

void CustomCommandForm::setModel(QObject* model) {
  auto* m = qobject_cast<ModelObject*>(model);
  if (sheet_ || !m) return;
  face_ = m;
  app_ = m->model();
  sheet_ = sheets::CustomCommandModel::Make(m->model());
  listening_ = sheet_->onChange.subscribe([this] { emit changed(); });
  emit modelChanged();
  emit changed();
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
  if (!sheet_) return;
  // The answer may come after the sheet went (Cancel or Escape while it
  // ran): the action stays sent and nothing is left to tell.
  QPointer<CustomCommandForm> self(this);
  sheet_->save([self, done](bool took) mutable {
    if (self && done.isCallable()) done.call({QJSValue(took)});
  });
}

}  // namespace fernwick::app::screens
