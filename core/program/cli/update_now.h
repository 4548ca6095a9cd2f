// The update commands: update-info describes the build; update-now,
// update-confirm, update-prepare, update-abort and update-status each send one
// command line to the running core, once (a starting core is reported, not
// waited out), and map its answer to an exit code. UpdateNow is the running
// core's side of the update-now line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::client {

// {"version":...,"channel":...,"service":...,"tailwind":...}: what this build
// is and carries.
std::string UpdateInfoJSON();

// True when version is three dot-separated runs of decimal digits.
bool ValidUpdateVersion(std::string_view version);

// Runs the update command args[0] names, when it is one: its exit code.
std::optional<int> UpdateNowDispatch(const std::vector<std::string>& args);

// The answer of the running core (of version running) to "update-now
// <version>". off_reason is why self-update is off (empty: it is on); this
// build's updater cannot check on request.
std::string UpdateNow(std::string_view version, std::string_view running, std::string_view off_reason);

}  // namespace fernwick::client
