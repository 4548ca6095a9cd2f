// The self-updater's start: whether this core replaces its own program
// (a tray core of a release build carrying the feed key, installed in a
// folder its user may write), and the checker that runs in either case:
// the signed-feed loop when it does, else a check of the release
// information, which only tells of a newer release.
#pragma once

#include <functional>
#include <string>

#include "core/program/app_state/app.h"
#include "lib/base/error.h"

namespace fernwick::host {

// The feed a keyed build reads, and the release information; both replaced
// by FERNWICK_UPDATE_FEED and FERNWICK_RELEASE_INFO when set and not empty.
inline constexpr std::string_view kFeedURL = "https://updates.fernwick.app/update/stable.json";
inline constexpr std::string_view kReleaseInfoURL = "https://updates.fernwick.app/fernwick-release-info.json";
inline constexpr std::string_view kChannel = "stable";

// The gate: no error when a build of channel and version for os, with a
// feed key when has_key, may replace the program at install_path.
base::Status SelfUpdateGate(std::string_view channel, std::string_view version, std::string_view os, bool has_key,
                            const std::string& install_path,
                            const std::function<base::Status(const std::string&)>& writable);
// The running program's path and the gate's verdict for it (the core's
// tray first: a --no-tray core never updates itself).
base::Result<std::string> SelfUpdateInstallPath(hoststate::App& a);
// Why self-update is off ("" when it runs): what the start decided, or the
// gate's verdict now before that.
std::string UpdateOffReason(hoststate::App& a);
// Starts the self-updater loop on a task of its own when the gate allows
// it; whether it started. Off, the reason is logged and kept.
bool StartSelfUpdater(hoststate::App& a);
// The release-information check, for a core whose self-updater is off:
// at once (unless the settings switch updates off), then only when asked,
// until it finds a newer release. Runs on the caller's task.
void CheckForUpdateLink(hoststate::App& a, const base::Context& stop);

}  // namespace fernwick::host
