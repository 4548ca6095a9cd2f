// The codes and sentences of the service manager's errors, as callers and
// people see them.
#pragma once

#include <string_view>

namespace fernwick::svcrun {

inline constexpr std::string_view kUnknownOp = "unknown_op";
inline constexpr std::string_view kTooLarge = "too_large";
inline constexpr std::string_view kInvalidArgs = "invalid_args";
inline constexpr std::string_view kHostStopped = "host_stopped";
inline constexpr std::string_view kServiceFailed = "service_failed";
inline constexpr std::string_view kTimeout = "timeout";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kServiceCrashed = "service_crashed";
inline constexpr std::string_view kNotInstalled = "service_not_installed";
inline constexpr std::string_view kCodeChanged = "code_changed";
inline constexpr std::string_view kUnavailable = "unavailable";

// Stop reasons the manager gives of itself.
inline constexpr std::string_view kReasonIdle = "idle";
inline constexpr std::string_view kReasonRestarted = "restarted";

inline constexpr std::string_view kArgsTooLargeText = "The arguments are larger than a call may carry.";
inline constexpr std::string_view kShuttingDownText = "Fernwick is shutting down.";
inline constexpr std::string_view kFailedText =
    "This service stopped after crashing too many times. Restart it in Fernwick Settings.";
inline constexpr std::string_view kCouldNotStartText = "This service could not start.";
inline constexpr std::string_view kCallTimeoutText = "The call took too long.";
inline constexpr std::string_view kCallCancelledText = "The call was stopped.";
inline constexpr std::string_view kBusyText = "Too many calls are running in this service.";
inline constexpr std::string_view kPowerBusyText = "Too many power calls are running in this service.";
inline constexpr std::string_view kPowerFloodText = "The service made power calls faster than it read their answers.";
inline constexpr std::string_view kNotRunningText = "The service is not running.";
inline constexpr std::string_view kStoppedText = "The service stopped.";
inline constexpr std::string_view kCrashedText = "The service stopped unexpectedly.";
inline constexpr std::string_view kOutOfMemoryText =
    "The service stopped: it used all the memory a service may use.";
inline constexpr std::string_view kReplyTooLargeText = "The service sent a reply larger than Fernwick accepts.";
inline constexpr std::string_view kNoRuntimeText = "This build cannot run headless service apps.";
inline constexpr std::string_view kRunnerStartPrefix = "Could not start the service runner: ";
inline constexpr std::string_view kBootWriteText = "The service runner could not be started.";
inline constexpr std::string_view kStartTimeoutText = "The service took too long to start.";
inline constexpr std::string_view kEndedStartingText = "The service runner ended while starting.";
inline constexpr std::string_view kLoadFailedPrefix = "The service could not load: ";

// The fetch broker's codes and sentences.
inline constexpr std::string_view kAccessDenied = "ERR_ACCESS_DENIED";
inline constexpr std::string_view kFetchArgsText = "The fetch arguments cannot be read.";
inline constexpr std::string_view kFetchSchemeText = "Background services can only fetch http and https URLs.";
inline constexpr std::string_view kFetchPrivateText =
    "Background services cannot reach this computer or a private network.";
inline constexpr std::string_view kFetchBodyUnreadableText = "The fetch body is not readable.";
inline constexpr std::string_view kFetchBodyTooLargeText = "The fetch body is larger than a call may carry.";
inline constexpr std::string_view kFetchRequestText = "The fetch request cannot be made.";
inline constexpr std::string_view kFetchRedirectText = "Redirects are blocked in headless service fetch.";
inline constexpr std::string_view kFetchFailedPrefix = "The fetch failed: ";
inline constexpr std::string_view kFetchReadFailedPrefix = "The fetch body could not be read: ";
inline constexpr std::string_view kFetchAnswerTooLargeText = "The fetch answered a body larger than Fernwick accepts.";

}  // namespace fernwick::svcrun
