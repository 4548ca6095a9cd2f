#include "app/appmodel/program_flow.h"

#include "app/controls/program_controls.h"
#include "app/hostwire/host_action.h"

namespace fernwick::app::appmodel::ProgramFlow {

void askDocumentAgain(std::string documentID, const std::shared_ptr<AppModel>& model,
                      std::function<void(bool)> done) {
  HostAction action{HostAction::askProgramAgain{std::string(controls::ProgramControls::documentTrustID),
                                                std::move(documentID)}};
  model->run(std::move(action), false, [done = std::move(done)](HostOutcome outcome) {
    done(std::holds_alternative<HostOutcome::done>(outcome.value));
  });
}

void removeAllAccess(const model::Program& program, const std::shared_ptr<AppModel>& model,
                     std::function<void(bool)> done) {
  std::weak_ptr<AppModel> weak = model;
  model->run(HostAction{HostAction::removeAllProgramAccess{program.id}}, false,
             [weak, done = std::move(done)](HostOutcome outcome) {
               if (const auto* r = std::get_if<HostOutcome::refused>(&outcome.value)) {
                 // The model's own "queued" and "duplicate" carry no text and
                 // are never said.
                 auto self = weak.lock();
                 if (self && !r->refusal.text.empty()) self->say(r->refusal.text);
                 return done(false);
               }
               done(true);
             });
}

}  // namespace fernwick::app::appmodel::ProgramFlow
