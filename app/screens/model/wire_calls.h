// A screen's action as the core names it, a dotted type and its arguments
// as one JSON object, run through the app model; and the outcome as JSON
// for the screen ({"done":true}, or {"refused":{code, text, retryable,
// field, subjectID, documents}}). Plain C++, so that the action and outcome types
// compile here once, without the toolkit.
#pragma once

#include <functional>
#include <string_view>

#include "app/appmodel/app_model.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::screens {

// send (a refusal said as a note) or submit (done gets the outcome); an
// error starting "hostwire: " or "screens: " and nothing sent when type and
// args name no action.
base::Result<void> sendWire(appmodel::AppModel& model, std::string_view type, const json::Value& args);
base::Result<void> submitWire(appmodel::AppModel& model, std::string_view type, const json::Value& args,
                              std::function<void(json::Value)> done);

}  // namespace fernwick::app::screens
