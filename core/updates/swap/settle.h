// The verdict on an update whose supervisor ended before giving one (killed,
// or the machine went down during its watch): state.json stays "applying"
// and nothing else would ever judge it. A start of the program settles it
// when no supervisor holds the lock and the old process is gone:
//   - the new version reported serving for this update: "done";
//   - the program starting is the previous version, run from the installed
//     path (the swap was put back, but not recorded): "rolledBack", with the
//     reason, and the hand-off file given back to it.
// The new version starting from the installed path is judged by its own
// serving: it calls this again once it serves. Every verdict is logged in
// supervisor.log.
#pragma once

#include <optional>
#include <string>

namespace fernwick::update {

// The phase written ("done" or "rolledBack"), or none when nothing was
// judged. version is the starting program's, exe the path it runs from.
std::optional<std::string> SettleUnsupervised(const std::string& dir, const std::string& version,
                                              const std::string& exe);

}  // namespace fernwick::update
