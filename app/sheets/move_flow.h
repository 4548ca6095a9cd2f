// MoveFlow: the move of Corvanta Local's folders that the move sheet asks
// for. With connectFirst the sync key is connected first (no user name);
// then the core is asked to move the ids, in the order given. A refusal of
// either is said as a note, its text or else its code, and ends the flow
// (a refused connect asks for no move); a move the core took opens the
// moved sheet. done runs once, as the flow ends, whatever the outcome.
//
// Runs on the loop's thread and returns at once; the flow holds the model
// until it ends, so closing the sheet does not stop it. The key lives only
// in the connect it sends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/appmodel/app_model.h"

namespace fernwick::app::sheets::MoveFlow {

void move(const std::shared_ptr<appmodel::AppModel>& model, std::vector<std::string> ids, bool connectFirst,
          std::string key, std::function<void()> done);

}  // namespace fernwick::app::sheets::MoveFlow
