#include "app/appmodel/request_flow.h"

#include <string>

#include "app/controls/request_queue.h"
#include "app/hostwire/host_action.h"

namespace fernwick::app::appmodel::RequestFlow {

HostAction action(std::string_view answer, std::string_view path, std::string_view text,
                  const model::ProgramRequest& request) {
  return HostAction{HostAction::answer{.requestID = request.id,
                                       .revision = request.revision,
                                       .answer = std::string(answer),
                                       .path = std::string(path),
                                       .text = std::string(text)}};
}

void answer(std::string_view answer, std::string_view path, std::string_view text,
            const model::ProgramRequest& request, const model::WaitingItem& item,
            const std::shared_ptr<AppModel>& model, std::function<void(controls::RequestMove)> done) {
  std::weak_ptr<AppModel> weak = model;
  model->run(action(answer, path, text, request), false,
             [weak, itemID = item.id, done = std::move(done)](HostOutcome outcome) {
               auto self = weak.lock();
               if (!self || std::holds_alternative<HostOutcome::refused>(outcome.value)) {
                 return done(controls::RequestMove::stay());
               }
               done(controls::RequestMove::next(controls::RequestQueue::next(itemID, self->snapshot())));
             });
}

std::optional<HostAction> closeAction(std::string_view itemID, const model::HostSnapshot& snapshot) {
  const model::WaitingItem* item = nullptr;
  for (const model::WaitingItem& w : snapshot.waiting) {
    if (w.id == itemID) {
      item = &w;
      break;
    }
  }
  if (!item || !item->subjectID) return std::nullopt;
  for (const model::ProgramRequest& r : snapshot.requests) {
    if (r.id != *item->subjectID) continue;
    using K = model::ProgramRequest::Kind;
    switch (r.kind) {
      case K::installApp:
      case K::appPower:
      case K::appCodeChange:
      case K::appFullAccess:
      case K::appUnpinned:
      case K::claimDocument:
      case K::serviceCaller: return action(controls::RequestAnswer::deny, "", "", r);
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace fernwick::app::appmodel::RequestFlow
