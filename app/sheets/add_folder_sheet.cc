#include "app/sheets/add_folder_sheet.h"

#include "app/controls/page_text.h"
#include "app/controls/request_texts.h"

namespace fernwick::app::sheets {

std::shared_ptr<AddFolderSheetModel> AddFolderSheetModel::Make(std::shared_ptr<appmodel::AppModel> model,
                                                               std::string path, std::string service) {
  return std::shared_ptr<AddFolderSheetModel>(
      new AddFolderSheetModel(std::move(model), std::move(path), std::move(service)));
}

void AddFolderSheetModel::setShared(bool on) {
  if (shared_ == on) return;
  shared_ = on;
  changed();
}

std::string AddFolderSheetModel::name() const { return controls::RequestControls::LastPathComponent(path_); }

std::string AddFolderSheetModel::serviceName() const { return controls::RequestControls::cleanText(service_); }

void AddFolderSheetModel::add(std::function<void(bool)> done) {
  adding_ = true;
  ++running_;
  changed();
  model_->submit(HostAction{HostAction::serveFolder{path_, "", shared_}},
                 [self = shared_from_this(), done = std::move(done)](HostOutcome outcome) {
                   // A second press answered "duplicate" leaves the first one busy.
                   self->adding_ = --self->running_ > 0;
                   if (const HostRefusal* r = Refusal(outcome)) {
                     if (!IsSlotRefusal(*r)) self->problem_ = r->text;
                     self->changed();
                     return done(false);
                   }
                   self->changed();
                   done(true);
                 });
}

}  // namespace fernwick::app::sheets
