// Answering the permission request window through the app model, and what
// closing the window without an answer sends. The window manager shows the
// item an answer moves to, closes the window for next without one, and
// keeps the question for stay.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/appmodel/app_model.h"
#include "app/controls/request_controls.h"
#include "app/model/host_snapshot.h"

namespace fernwick::app::appmodel::RequestFlow {

// The answer action for request at its revision. path goes only with
// "choose-file" and "choose-folder" (the absolute path chosen), text only
// with the allowing answers of a typed question (the phrase); the core
// refuses them elsewhere, so every other answer carries empty ones.
HostAction action(std::string_view answer, std::string_view path, std::string_view text,
                  const model::ProgramRequest& request);

// Sends the answer, the refusal not said, and hands done where the window
// goes: stay when refused; else the first waiting question after item in
// the model's snapshot, or next without an item when none is left.
void answer(std::string_view answer, std::string_view path, std::string_view text,
            const model::ProgramRequest& request, const model::WaitingItem& item,
            const std::shared_ptr<AppModel>& model, std::function<void(controls::RequestMove)> done);

// What closing the window on the waiting item sends: "deny" at the
// question's revision for the questions of an app, a service or a claim;
// none for the others (they stay waiting) or when the item or its question
// is gone.
std::optional<HostAction> closeAction(std::string_view itemID, const model::HostSnapshot& snapshot);

}  // namespace fernwick::app::appmodel::RequestFlow
