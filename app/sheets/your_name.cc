#include "app/sheets/your_name.h"

#include "app/loop/loop.h"
#include "app/strings/strings.h"

namespace fernwick::app::sheets {

std::shared_ptr<YourNameModel> YourNameModel::Make(std::shared_ptr<appmodel::AppModel> model) {
  return std::shared_ptr<YourNameModel>(new YourNameModel(std::move(model)));
}

YourNameModel::YourNameModel(std::shared_ptr<appmodel::AppModel> model)
    : model_(std::move(model)), draft_(model_->snapshot().preferences.yourName) {}

YourNameModel::Mode YourNameModel::mode(const model::HostSnapshot& snapshot) {
  if (!snapshot.preferences.useName) return Mode::off;
  if (!snapshot.sync.connected) return Mode::local;
  return snapshot.sync.fullName.empty() ? Mode::local : Mode::account;
}

YourNameModel::Mode YourNameModel::mode() const { return settingUp_ ? Mode::local : mode(model_->snapshot()); }

bool YourNameModel::isOn() const { return settingUp_ || model_->snapshot().preferences.useName; }

void YourNameModel::setUseName(bool on) {
  if (on) {
    if (!IsBlank(model_->snapshot().preferences.yourName))
      return model_->send(HostAction{HostAction::setUseName{true}});
    settingUp_ = true;
    problem_.reset();
    return changed();
  }
  if (!settingUp_) return model_->send(HostAction{HostAction::setUseName{false}});
  settingUp_ = false;
  starting_ = false;
  problem_.reset();
  changed();
}

void YourNameModel::setDraft(std::string text) {
  draft_ = std::move(text);
  if (!settingUp_) {
    model_->send(HostAction{HostAction::setYourName{draft_}});
    return changed();
  }
  if (!starting_ && !IsBlank(draft_)) {
    starting_ = true;
    problem_.reset();
    model_->loop().Post([self = shared_from_this(), name = draft_] { self->startSharing(name); });
  }
  changed();
}

void YourNameModel::sayChange() { model_->say(std::string(strings::YourName::wouldChange)); }

void YourNameModel::startSharing(std::string name) {
  model_->submit(HostAction{HostAction::setYourName{name}}, [self = shared_from_this(), name](HostOutcome outcome) {
    if (const HostRefusal* r = Refusal(outcome)) {
      self->starting_ = false;
      if (self->settingUp_) self->problem_ = r->text;
      return self->changed();
    }
    if (!self->settingUp_) {
      self->starting_ = false;
      return self->changed();
    }
    self->model_->submit(HostAction{HostAction::setUseName{true}}, [self, name](HostOutcome second) {
      self->starting_ = false;
      if (const HostRefusal* r = Refusal(second)) {
        self->problem_ = r->text;
        return self->changed();
      }
      self->finishSetUp(name);
    });
  });
}

void YourNameModel::finishSetUp(const std::string& sent) {
  settingUp_ = false;
  problem_.reset();
  // What was typed while the first name was stored only changed the field:
  // send it now, so the core keeps what the field shows.
  if (draft_ != sent) model_->send(HostAction{HostAction::setYourName{draft_}});
  changed();
}

}  // namespace fernwick::app::sheets
