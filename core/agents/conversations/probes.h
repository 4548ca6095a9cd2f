// The tests the sources put to the system: whether a process id still names
// the agent's process, whether a messaging socket answers, whether an agy
// presence file is held, and the start time an agent recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lib/base/context.h"
#include "lib/json/value.h"

namespace fernwick::sessions {

inline constexpr std::chrono::milliseconds kProbeTimeout{300};

// Whether pid runs and, when start (Unix seconds, or milliseconds above
// 10^12) is a plausible time, started within 5 seconds of it. A process of
// another account counts as running; one whose start the kernel does not
// tell passes the time test.
bool PidMatches(int64_t pid, int64_t start);
// Whether a Unix socket at path accepts a connection within timeout.
bool ProbeSocket(const base::Context& ctx, const std::string& path, std::chrono::milliseconds timeout);
// Whether another process holds a lock on path.
bool IsPresenceLocked(const std::string& path);
// Unix seconds of a recorded process start (a JSON text in RFC 3339 or the
// classic "Mon Jan _2 15:04:05 2006" layout, or a number), 0 when none can
// be read. started_at (seconds, or milliseconds above 10^12) picks between
// a UTC and a local reading of the classic layout.
int64_t ParseProcStart(const json::Value* raw, int64_t started_at);

}  // namespace fernwick::sessions
