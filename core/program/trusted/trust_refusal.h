// The refusals of the trust changes, in the sentences of the shell's table.
#pragma once

#include <string>
#include <string_view>

#include "core/program/app_state/app.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/shell_api/wire.h"
#include "core/shell/state/core_state.h"

namespace fernwick::flows {

// The refusal of code, in the words for the system the shell runs on, about
// the subject named ("" for none).
inline shellapi::Refusal TrustRefusal(hoststate::App& a, std::string_view code, const std::string& subject = "") {
  shellapi::Refusal r = appcore::Refuse(code, a.rt->core ? a.rt->core->OS() : "linux");
  r.subject_id = subject;
  return r;
}

}  // namespace fernwick::flows
