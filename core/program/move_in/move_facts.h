// The move facts: which of Corvanta Local's folders are still to move in,
// why an earlier try left each behind, whether Corvanta Local runs and
// whether a sync account must be connected first. Read afresh from its
// settings and the move receipt every time the shell's facts are gathered.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "core/shell/planner/facts.h"

namespace fernwick::hostmove {

// The move receipt's path in the configuration folder.
std::string ReceiptPath(const hoststate::App& a);
// Whether pid is a running Corvanta Local.
bool IsLocalProcess(pid_t pid);
// The move member of the facts; none when nothing is offered.
std::optional<appcore::Move> MoveFacts(hoststate::App& a);

}  // namespace fernwick::hostmove
