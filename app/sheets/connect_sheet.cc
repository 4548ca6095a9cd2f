#include "app/sheets/connect_sheet.h"


namespace fernwick::app::sheets {

std::shared_ptr<ConnectSheetModel> ConnectSheetModel::Make(std::shared_ptr<appmodel::AppModel> model) {
  return std::shared_ptr<ConnectSheetModel>(new ConnectSheetModel(std::move(model)));
}

ConnectSheetModel::ConnectSheetModel(std::shared_ptr<appmodel::AppModel> model)
    : model_(std::move(model)), username_(model_->snapshot().sync.username) {}

void ConnectSheetModel::setUsername(std::string username) {
  username_ = std::move(username);
  changed();
}

void ConnectSheetModel::setKey(std::string key) {
  key_ = std::move(key);
  if (!key_.empty()) refusal_.reset();
  changed();
}

void ConnectSheetModel::connect(std::function<void(bool)> done) {
  if (!ready()) return done(false);
  std::string taken = std::move(key_);
  key_.clear();
  connecting_ = true;
  changed();
  model_->submit(HostAction{HostAction::connect{username_, taken}},
                 [self = shared_from_this(), taken, done = std::move(done)](HostOutcome outcome) mutable {
                   self->connecting_ = false;
                   if (const HostRefusal* r = Refusal(outcome)) {
                     // Queued behind another connect: that one's answer counts;
                     // the key went with the queued action.
                     if (IsSlotRefusal(*r)) {
                       self->changed();
                       return done(false);
                     }
                     if (r->code == "sync-wrong-account") self->key_ = std::move(taken);
                     self->refusal_ = r->text.empty() ? r->code : r->text;
                     self->changed();
                     return done(false);
                   }
                   self->refusal_.reset();
                   self->changed();
                   done(true);
                 });
}

void ConnectSheetModel::close() {
  key_.clear();
  refusal_.reset();
  changed();
}

std::optional<model::PreviewSheet> ConnectSheetModel::nextSheet(const model::HostSnapshot& after, bool wasConnected) {
  if (wasConnected) return std::nullopt;
  for (const model::Folder& f : after.folders) {
    const auto* account = std::get_if<model::FolderOrigin::Account>(&f.origin.value);
    if (account && account->username == after.sync.username && !f.onThisMac)
      return model::PreviewSheet::accountFolder(after.sync.username);
  }
  return std::nullopt;
}

}  // namespace fernwick::app::sheets
