// What the sheet models read of an outcome: the refusal in it, and whether a
// refusal is the app model's own answer for a busy slot ("queued",
// "duplicate"), which a sheet never shows; and the blank test of typed
// text.
#pragma once

#include <string_view>
#include <variant>

#include "app/hostwire/answers.h"
#include "app/hostwire/host_action.h"

namespace fernwick::app::sheets {

using hostwire::CheckResult;
using hostwire::HostAction;
using hostwire::HostCheckAnswer;
using hostwire::HostOutcome;
using hostwire::HostRefusal;
using hostwire::HostWarning;

// The refusal of outcome, or nullptr when it is done.
inline const HostRefusal* Refusal(const HostOutcome& outcome) {
  if (const auto* r = std::get_if<HostOutcome::refused>(&outcome.value)) return &r->refusal;
  return nullptr;
}

// "queued" or "duplicate".
bool IsSlotRefusal(const HostRefusal& refusal);

// Whether text is empty or only white space and line ends.
bool IsBlank(std::string_view text);

}  // namespace fernwick::app::sheets
