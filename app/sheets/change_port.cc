#include "app/sheets/change_port.h"

#include <charconv>

#include "app/controls/settings_controls.h"
#include "app/controls/unicode_text.h"
#include "app/strings/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::app::sheets {

std::shared_ptr<ChangePortModel> ChangePortModel::Make(std::shared_ptr<appmodel::AppModel> model) {
  return std::shared_ptr<ChangePortModel>(new ChangePortModel(std::move(model)));
}

ChangePortModel::ChangePortModel(std::shared_ptr<appmodel::AppModel> model)
    : model_(std::move(model)), text_(std::to_string(model_->snapshot().host.port)) {}

void ChangePortModel::setText(std::string_view typed) {
  std::string kept;
  while (!typed.empty()) {
    const base::DecodedRune r = base::DecodeRune(typed);
    if (controls::IsNumber(r.rune)) kept.append(typed.substr(0, r.size));
    typed.remove_prefix(r.size);
  }
  if (kept == text_) return;
  text_ = std::move(kept);
  problem_.reset();
  documents_.clear();
  stopsWork_.clear();
  changed();
}

bool ChangePortModel::ready() const { return !saving_ && !controls::SettingsControls::portProblem(text_); }

std::string_view ChangePortModel::actionTitle() const {
  return stopsWork_.empty() ? strings::Advanced::changePortAction : strings::Updates::restartAnyway;
}

void ChangePortModel::save(std::function<void(bool)> done) {
  if (auto problem = controls::SettingsControls::portProblem(text_)) {
    problem_ = std::move(problem);
    changed();
    return done(false);
  }
  int64_t port = 0;
  const char* end = text_.data() + text_.size();
  auto [at, ec] = std::from_chars(text_.data(), end, port);
  if (text_.empty() || ec != std::errc() || at != end) return done(false);
  saving_ = true;
  ++running_;
  changed();
  model_->submit(HostAction{HostAction::setPort{port, !stopsWork_.empty()}},
                 [self = shared_from_this(), done = std::move(done)](HostOutcome outcome) {
                   self->saving_ = --self->running_ > 0;
                   if (const HostRefusal* r = Refusal(outcome)) {
                     if (IsSlotRefusal(*r)) {
                       self->changed();
                       return done(false);
                     }
                     self->problem_ = r->text;
                     self->documents_ = r->documents;
                     self->stopsWork_ = r->code == HostRefusal::restartStopsWork ? r->running
                                                                                 : std::vector<std::string>{};
                     self->changed();
                     return done(false);
                   }
                   self->problem_.reset();
                   self->documents_.clear();
                   self->stopsWork_.clear();
                   self->changed();
                   done(true);
                 });
}

}  // namespace fernwick::app::sheets
