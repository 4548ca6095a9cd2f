// The hand-off to a copy of the app that already runs. The running copy
// owns the bundle id on the session bus (the update-now listener's name,
// wherever its program lies) and takes a later launch's files there
// (com.fernwick.App.Open, OpenApp). A running copy is legacy when no core
// program "fernwick" lies beside its program, or when it holds the core's
// lock itself: it runs its core inside its own process, so it is asked to
// quit (SIGTERM) and this copy carries on once it has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::app::delegate {

inline constexpr std::string_view kAnotherCopyLine = "Fernwick: another copy of Fernwick runs";

struct RunningCopy {
  int32_t pid = 0;
  std::optional<std::string> folder;  // its program's folder, when it can be read
};

// The owner of busName on the session bus when it is not this process; none
// without a bus or an owner.
std::optional<RunningCopy> OtherRunning(const std::string& busName);

// The core's lock file: "fernwick/lock" in the core's configuration base
// (configBase, or the user's: $FERNWICK_CONFIG_BASE, $XDG_CONFIG_HOME,
// ~/.config).
std::string CoreLockPath(const std::optional<std::string>& configBase);
// The process id on the lock's first non-empty line (white space trimmed,
// a signed 32-bit decimal, an optional sign), or none.
std::optional<int32_t> ReadLockPID(const std::string& lockPath);
bool IsLegacy(const RunningCopy& copy, const std::string& lockPath);

// Asks copy to quit and looks every 0.05 s, for at most timeout seconds,
// whether it has ended.
bool StopLegacy(const RunningCopy& copy, double timeout);

// Gives the paths (made absolute) and the installed app's id to the running
// copy and waits at most 5 seconds for it; what it could not do goes to err.
void Give(const std::string& busName, const std::vector<std::string>& paths, const std::optional<std::string>& appID,
          std::ostream& err);

enum class HandOffOutcome { carryOn, handedOver, legacyStayed };
// The launch's decision once it knows the other copy (none: carry on): a
// legacy copy is stopped (carryOn when it ended, legacyStayed when not),
// another gets the paths and the app's id (handedOver).
HandOffOutcome HandOff(const std::optional<RunningCopy>& other, const std::string& busName,
                       const std::string& lockPath, const std::vector<std::string>& paths,
                       const std::optional<std::string>& appID, std::ostream& err);

}  // namespace fernwick::app::delegate
