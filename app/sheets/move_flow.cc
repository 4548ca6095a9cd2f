#include "app/sheets/move_flow.h"

#include "app/sheets/outcomes.h"

namespace fernwick::app::sheets::MoveFlow {
namespace {

using appmodel::AppModel;

// Says a refusal as the person reads it: its text, else its code.
void SayRefusal(AppModel& model, const HostRefusal& r) { model.say(r.text.empty() ? r.code : r.text); }

void Start(const std::shared_ptr<AppModel>& model, std::vector<std::string> ids, std::function<void()> done) {
  model->submit(HostAction{HostAction::moveFromLocal{std::move(ids)}},
                [model, done = std::move(done)](HostOutcome outcome) {
                  if (const HostRefusal* r = Refusal(outcome)) {
                    SayRefusal(*model, *r);
                  } else {
                    model->setSheet(model::PreviewSheet::movedFromLocal());
                  }
                  if (done) done();
                });
}

}  // namespace

void move(const std::shared_ptr<AppModel>& model, std::vector<std::string> ids, bool connectFirst, std::string key,
          std::function<void()> done) {
  if (!connectFirst) return Start(model, std::move(ids), std::move(done));
  model->submit(HostAction{HostAction::connect{"", std::move(key)}},
                [model, ids = std::move(ids), done = std::move(done)](HostOutcome outcome) mutable {
                  if (const HostRefusal* r = Refusal(outcome)) {
                    SayRefusal(*model, *r);
                    if (done) done();
                    return;
                  }
                  Start(model, std::move(ids), std::move(done));
                });
}

}  // namespace fernwick::app::sheets::MoveFlow
