#include "app/sheets/folder_relink.h"

#include "app/controls/program_controls.h"
#include "app/controls/sheet_rules.h"

namespace fernwick::app::sheets {

std::shared_ptr<FolderRelinkModel> FolderRelinkModel::Make(std::shared_ptr<appmodel::AppModel> model,
                                                           std::string folderID, std::string path) {
  return std::shared_ptr<FolderRelinkModel>(
      new FolderRelinkModel(std::move(model), std::move(folderID), std::move(path)));
}

void FolderRelinkModel::setPath(std::string path) {
  path_ = std::move(path);
  changed();
}

bool FolderRelinkModel::ready() const {
  return !path_.empty() && (!problem_ || problemIsRetryable_) && !checking_ && !saving_;
}

std::vector<std::string> FolderRelinkModel::warningLines() const {
  return controls::ProgramControls::warningLines(warnings_);
}

std::vector<std::string> FolderRelinkModel::acknowledged() const {
  return controls::ProgramControls::acknowledged(warnings_);
}

void FolderRelinkModel::check(std::function<void()> done) {
  const int64_t token = ++checkToken_;
  if (path_.empty()) {
    warnings_.clear();
    problem_.reset();
    problemIsRetryable_ = false;
    checking_ = false;
    changed();
    if (done) done();
    return;
  }
  checking_ = true;
  changed();
  model_->check(HostAction{HostAction::relinkFolder{folderID_, path_, acknowledged()}},
                [self = shared_from_this(), token, done = std::move(done)](CheckResult result) {
                  if (self->checkToken_ == token) {
                    self->checking_ = false;
                    if (const auto* r = std::get_if<HostRefusal>(&result)) {
                      self->warnings_.clear();
                      self->problem_ = r->text;
                      self->problemIsRetryable_ = controls::SheetRules::isRetryable(*r);
                    } else {
                      const auto& answer = std::get<HostCheckAnswer>(result);
                      if (!answer.path.empty()) self->path_ = answer.path;
                      self->warnings_ = answer.warnings;
                      self->problem_.reset();
                      self->problemIsRetryable_ = false;
                    }
                    self->changed();
                  }
                  if (done) done();
                });
}

void FolderRelinkModel::confirm(std::function<void(bool)> done) {
  if (!ready()) return done(false);
  saving_ = true;
  changed();
  model_->submit(HostAction{HostAction::relinkFolder{folderID_, path_, acknowledged()}},
                 [self = shared_from_this(), done = std::move(done)](HostOutcome outcome) {
                   if (const HostRefusal* r = Refusal(outcome)) {
                     self->saving_ = false;
                     if (!IsSlotRefusal(*r)) {
                       self->problem_ = r->text;
                       self->problemIsRetryable_ = controls::SheetRules::isRetryable(*r);
                     }
                     self->changed();
                     return done(false);
                   }
                   done(true);
                 });
}

}  // namespace fernwick::app::sheets
