// Asking a running Corvanta Local to quit, only when it is the process that
// listens on one of the ports it serves, and waiting up to 10 s for it.
#pragma once

#include <chrono>
#include <optional>

#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::hostmove {

inline constexpr std::chrono::milliseconds kQuitWait{10'000};
inline constexpr std::chrono::milliseconds kQuitPoll{100};

// None once Corvanta Local no longer runs; else the refusal "local-running".
std::optional<shellapi::Refusal> QuitLocal(hoststate::App& a);

}  // namespace fernwick::hostmove
