#include "app/sheets/trust_sheet.h"

#include "app/appmodel/folder_chooser.h"
#include "app/controls/request_texts.h"
#include "app/controls/sheet_rules.h"
#include "app/strings/strings.h"

namespace fernwick::app::sheets {

std::shared_ptr<TrustSheetModel> TrustSheetModel::Make(std::shared_ptr<appmodel::AppModel> model, std::string name,
                                                       std::string path) {
  return std::shared_ptr<TrustSheetModel>(new TrustSheetModel(std::move(model), std::move(name), std::move(path)));
}

void TrustSheetModel::setName(std::string name) {
  name_ = std::move(name);
  changed();
}

void TrustSheetModel::setPath(std::string path) {
  path_ = std::move(path);
  changed();
}

bool TrustSheetModel::ready() const {
  return (!problem_ || problemIsRetryable_) && !checking_ && !trusting_ && !path_.empty();
}

std::string TrustSheetModel::trustTitle() const {
  if (insideTrusted_) return std::string(strings::TrustSheet::trustNewAddress);
  return strings::TrustSheet::trust(name_);
}

std::optional<std::string> TrustSheetModel::newAddressWarning() const {
  if (!insideTrusted_) return std::nullopt;
  return strings::TrustSheet::insideTrusted(name_, *insideTrusted_);
}

std::vector<std::string> TrustSheetModel::acknowledged() const {
  if (insideTrusted_) return {std::string(controls::TrustRules::insideTrusted)};
  return {};
}

void TrustSheetModel::setProblem(const HostRefusal& refusal) {
  problem_ = refusal.text;
  problemIsRetryable_ = controls::SheetRules::isRetryable(refusal);
}

void TrustSheetModel::clearFindings() {
  isMainFolder_ = false;
  insideNames_.clear();
  insideTrusted_.reset();
}

void TrustSheetModel::check(std::function<void()> done) {
  const int64_t token = ++checkToken_;
  checking_ = true;
  changed();
  model_->check(HostAction{HostAction::trustFolder{name_, path_, {}}},
                [self = shared_from_this(), token, done = std::move(done)](CheckResult result) {
                  if (self->checkToken_ == token) {
                    self->checking_ = false;
                    if (const auto* r = std::get_if<HostRefusal>(&result)) {
                      self->setProblem(*r);
                      self->clearFindings();
                    } else {
                      const auto& answer = std::get<HostCheckAnswer>(result);
                      if (!answer.path.empty()) self->path_ = answer.path;
                      self->clearFindings();
                      bool contains = false;
                      for (const HostWarning& w : answer.warnings) {
                        if (w.code == "personal-folder") self->isMainFolder_ = true;
                        if (w.code == "contains-trusted" && !contains) {
                          contains = true;
                          self->insideNames_ = w.names;
                        }
                        if (w.code == controls::TrustRules::insideTrusted && !self->insideTrusted_)
                          self->insideTrusted_ = w.names.empty() ? std::string() : w.names.front();
                      }
                      self->problem_.reset();
                      self->problemIsRetryable_ = false;
                    }
                    self->changed();
                  }
                  if (done) done();
                });
}

void TrustSheetModel::chooseAnother(std::function<void(bool)> done) {
  const std::shared_ptr<appmodel::FolderChooser> chooser = model_->folderChooser();
  if (!chooser) return done(false);
  chooser->chooseToTrust(path_, model_->snapshot(),
                         [self = shared_from_this(), done = std::move(done)](std::optional<std::string> chosen) {
                           if (!chosen) return done(false);
                           self->path_ = std::move(*chosen);
                           self->name_ = controls::RequestControls::LastPathComponent(self->path_);
                           self->clearFindings();
                           self->problem_.reset();
                           self->problemIsRetryable_ = false;
                           self->changed();
                           self->check([done] { done(true); });
                         });
}

void TrustSheetModel::trust(std::function<void(bool)> done) {
  trusting_ = true;
  ++running_;
  changed();
  std::vector<std::string> sent = acknowledged();
  const bool acknowledgedNothing = sent.empty();
  model_->submit(HostAction{HostAction::trustFolder{name_, path_, std::move(sent)}},
                 [self = shared_from_this(), acknowledgedNothing, done = std::move(done)](HostOutcome outcome) {
                   --self->running_;
                   const HostRefusal* r = Refusal(outcome);
                   if (!r) return done(true);
                   // A second press answered "duplicate" leaves the first one busy.
                   self->trusting_ = self->running_ > 0;
                   if (IsSlotRefusal(*r)) {
                     self->changed();
                     return done(false);
                   }
                   if (r->code == "needs-confirmation" && acknowledgedNothing) {
                     self->changed();
                     HostRefusal refusal = *r;
                     return self->check([self, refusal, done] {
                       if (!self->insideTrusted_) {
                         self->setProblem(refusal);
                         self->changed();
                       }
                       done(false);
                     });
                   }
                   self->setProblem(*r);
                   self->changed();
                   done(false);
                 });
}

}  // namespace fernwick::app::sheets
