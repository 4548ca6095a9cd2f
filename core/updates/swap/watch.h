// Watching a newly started version until it reports serving in health.json:
// a "started" record from another live pid moves the watch to that process;
// the launched child that exits is given ExitGrace for a process it handed
// over to; a version that never reports within ServeWait is killed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/updates/state/state.h"
#include "core/updates/state/supervisor_log.h"

namespace fernwick::update {

// The supervisor's time limits; zero or negative fields take the defaults.
struct SupervisorOptions {
  std::chrono::milliseconds old_exit_wait{0};  // 10 s
  std::chrono::milliseconds serve_wait{0};     // 20 s
  std::chrono::milliseconds exit_grace{0};     // 2 s
  std::chrono::milliseconds poll_every{0};     // 100 ms
};

SupervisorOptions WithDefaults(SupervisorOptions o);

// Starts program with args and watches it; gives "" once it serves, else the
// reason (launch failure, early exit, or no report in time, the version then
// stopped).
std::string LaunchAndWatch(const std::string& dir, const State& st, const SupervisorOptions& o, const LogFunc& log,
                           const std::string& program, const std::vector<std::string>& args);

}  // namespace fernwick::update
