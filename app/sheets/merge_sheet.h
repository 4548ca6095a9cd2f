// MergeSheetModel: the sheet that merges a served folder into the served
// folder it lies in. confirm sends the merge and closes the sheet when the
// core did it; a refusal shows its text and the person may confirm again.
// MergeFlow::open opens the sheet for a child folder.
//
// Runs on the loop's thread; make it with Make. A merge under way keeps the
// model alive until its answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/appmodel/app_model.h"
#include "app/sheets/outcomes.h"

namespace fernwick::app::sheets {

class MergeSheetModel : public std::enable_shared_from_this<MergeSheetModel> {
 public:
  static std::shared_ptr<MergeSheetModel> Make(std::shared_ptr<appmodel::AppModel> model, std::string childID);

  appmodel::Listeners<> onChange;

  const std::string& childID() const { return childID_; }
  const std::optional<std::string>& problem() const { return problem_; }
  bool saving() const { return saving_; }
  bool ready() const { return !saving_; }

  // Sends the merge unless one is under way (then done(false) at once);
  // done(true) when the core merged, the sheet closed and saving still set.
  void confirm(std::function<void(bool)> done);

 private:
  MergeSheetModel(std::shared_ptr<appmodel::AppModel> model, std::string childID)
      : model_(std::move(model)), childID_(std::move(childID)) {}
  void changed() { onChange.notify(); }

  std::shared_ptr<appmodel::AppModel> model_;
  std::string childID_;
  std::optional<std::string> problem_;
  bool saving_ = false;
};

namespace MergeFlow {
// Opens the merge sheet for childID in place of any sheet; sends nothing.
void open(std::string childID, appmodel::AppModel& model);
}  // namespace MergeFlow

}  // namespace fernwick::app::sheets
