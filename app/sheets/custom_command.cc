#include "app/sheets/custom_command.h"

#include "app/strings/strings.h"

namespace fernwick::app::sheets {

std::shared_ptr<CustomCommandModel> CustomCommandModel::Make(std::shared_ptr<appmodel::AppModel> model) {
  return std::shared_ptr<CustomCommandModel>(new CustomCommandModel(std::move(model)));
}

CustomCommandModel::CustomCommandModel(std::shared_ptr<appmodel::AppModel> model) : model_(std::move(model)) {
  for (const model::AIEditTool& t : model_->snapshot().preferences.aiEditTools) {
    if (!t.custom) continue;
    command_ = t.command;
    break;
  }
}

void CustomCommandModel::setCommand(std::string command) {
  command_ = std::move(command);
  problem_.reset();
  changed();
}

bool CustomCommandModel::ready() const { return !saving_ && !IsBlank(command_); }

void CustomCommandModel::save(std::function<void(bool)> done) {
  if (!ready()) return done(false);
  saving_ = true;
  changed();
  model_->submit(HostAction{HostAction::setAIEditCustom{command_}},
                 [self = shared_from_this(), done = std::move(done)](HostOutcome outcome) {
                   self->saving_ = false;
                   if (const HostRefusal* r = Refusal(outcome)) {
                     if (!IsSlotRefusal(*r))
                       self->problem_ = r->text.empty() ? std::string(strings::General::aiSaveFailed) : r->text;
                     self->changed();
                     return done(false);
                   }
                   self->problem_.reset();
                   self->changed();
                   done(true);
                 });
}

}  // namespace fernwick::app::sheets
