#include "app/sheets/merge_sheet.h"


namespace fernwick::app::sheets {

std::shared_ptr<MergeSheetModel> MergeSheetModel::Make(std::shared_ptr<appmodel::AppModel> model,
                                                       std::string childID) {
  return std::shared_ptr<MergeSheetModel>(new MergeSheetModel(std::move(model), std::move(childID)));
}

void MergeSheetModel::confirm(std::function<void(bool)> done) {
  if (saving_) return done(false);
  saving_ = true;
  changed();
  model_->submit(HostAction{HostAction::mergeIntoParent{childID_}},
                 [self = shared_from_this(), done = std::move(done)](HostOutcome outcome) {
                   if (const HostRefusal* r = Refusal(outcome)) {
                     self->saving_ = false;
                     if (!IsSlotRefusal(*r)) self->problem_ = r->text;
                     self->changed();
                     return done(false);
                   }
                   self->model_->setSheet(std::nullopt);
                   done(true);
                 });
}

namespace MergeFlow {

void open(std::string childID, appmodel::AppModel& model) {
  model.setSheet(model::PreviewSheet::merge(std::move(childID)));
}

}  // namespace MergeFlow

}  // namespace fernwick::app::sheets
