// The state of updates as the person sees it (tray rows, the snapshot's
// update part, notifications): whether a check runs, the last check's
// outcome, the version downloading, the version ready with how to apply it
// or where to get it, and the queue through which a check is asked for.
// The checkers (the self-updater loop, or the release-information check)
// write it through their callbacks; shell actions, the tray and update-now
// read it. Everything here is guarded by mu, which is never held while
// publishing, notifying or starting the apply operation.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/base/chan.h"

namespace fernwick::hoststate {

struct UpdateCheckResult {
  std::chrono::system_clock::time_point at;
  std::string result;  // "failed", "found" or "latest"
};

struct UpdateState {
  std::mutex mu;
  bool checking = false;
  std::chrono::system_clock::time_point checked_at{};  // zero until a check ended
  std::string ready;                                   // ready to install, or newer and available
  std::string url;                                     // where to get ready (release information only)
  std::function<void()> apply;                         // restarts into ready (a downloaded update)
  std::shared_ptr<base::Chan<bool>> check_now;         // capacity 1; none before a checker started
  std::string downloading;
  std::optional<UpdateCheckResult> last_check;
  bool announce = false;  // the person asked from the tray: tell them the next outcome
  // Why self-update is off ("" while it runs); gate_known once the start
  // decided.
  bool gate_known = false;
  std::string off;
};

// Notification titles and texts ({} is a version).
inline constexpr std::string_view kUpdateAvailableTitle = "Fernwick update available";
inline constexpr std::string_view kUpdateDownloadingText =
    "Fernwick {} is downloading now. Choose Restart to update in the tray menu when it is ready.";
inline constexpr std::string_view kUpdateAvailableText =
    "Fernwick {} is available. Choose Update available in the tray menu to download it.";
inline constexpr std::string_view kUpdateReadyText =
    "Fernwick {} is ready to install. Choose Restart to update in the tray menu.";
inline constexpr std::string_view kUpToDateTitle = "Fernwick is up to date";
inline constexpr std::string_view kUpToDateText = "Fernwick {} is the newest version.";
inline constexpr std::string_view kCheckFailedTitle = "Fernwick couldn't check for updates";
inline constexpr std::string_view kCheckFailedText =
    "The update server could not be reached, or the download stopped. Check your connection and try again in a "
    "moment.";

}  // namespace fernwick::hoststate
