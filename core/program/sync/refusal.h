// The refusals of the sync operations, in the sentences of the shell's table.
#pragma once

#include <string>
#include <string_view>

#include "core/program/app_state/app.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/shell_api/wire.h"
#include "core/shell/state/core_state.h"

namespace fernwick::hostsync {

inline shellapi::Refusal Refused(hoststate::App& a, std::string_view code, std::string field = "",
                                 std::string subject = "") {
  shellapi::Refusal r = appcore::Refuse(code, a.rt->core ? a.rt->core->OS() : "linux");
  r.field = std::move(field);
  r.subject_id = std::move(subject);
  return r;
}

inline void MarkChanged(hoststate::App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

}  // namespace fernwick::hostsync
