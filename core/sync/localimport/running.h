// Whether Corvanta Local runs: the pid in its served-roots.json, then the one
// its SingletonLock link names ("...-<pid>"), the first above 0 that the
// caller's process test passes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fernwick::localimport {

using ProcessTest = std::function<bool(pid_t)>;

// (pid, true) when Corvanta Local runs, else (0, false).
std::pair<pid_t, bool> RunningPID(const std::string& user_data, const ProcessTest& alive);
// The ports served-roots.json lists; none when it is missing or does not parse.
std::vector<int> ServedPorts(const std::string& user_data);
// Whether a process's command name is Corvanta Local's: trimmed and
// lower-cased it holds "corvantalocal", "corvanta-local" or "corvanta local".
bool IsLocalCommand(std::string_view command);

}  // namespace fernwick::localimport
