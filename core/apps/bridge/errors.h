// The codes an app call is refused with, and their sentences for people:
// one table shared by the replies of app windows, page commands and calls
// to background services. A reply that carries a code carries its sentence
// unless the refusing step gives a more exact one.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::appbridge {

inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kNever = "never";
inline constexpr std::string_view kInvalid = "invalid";
inline constexpr std::string_view kNoRoot = "no_root";
inline constexpr std::string_view kRevoked = "revoked";
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kIOError = "io_error";
inline constexpr std::string_view kBadJSON = "bad_json";
inline constexpr std::string_view kDismissed = "dismissed";
inline constexpr std::string_view kHostGone = "host_gone";
inline constexpr std::string_view kNoEngine = "no_engine";
inline constexpr std::string_view kTooLarge = "too_large";
inline constexpr std::string_view kUnknownOp = "unknown_op";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kCodeChanged = "code_changed";
inline constexpr std::string_view kHostStopped = "host_stopped";
inline constexpr std::string_view kInvalidArgs = "invalid_args";
inline constexpr std::string_view kNotDeclared = "not_declared";
inline constexpr std::string_view kRateLimited = "rate_limited";
inline constexpr std::string_view kCallerDenied = "caller_denied";
inline constexpr std::string_view kSharedFolder = "shared_folder";
inline constexpr std::string_view kServiceFailed = "service_failed";
inline constexpr std::string_view kUnpinnedScript = "unpinned_script";
inline constexpr std::string_view kCallerUntrusted = "caller_untrusted";
inline constexpr std::string_view kFolderDownloads = "folder_downloads";
inline constexpr std::string_view kPermissionDenied = "permission_denied";
inline constexpr std::string_view kServiceNotInstalled = "service_not_installed";

// The answer of every call but "app" while HTML file apps are switched off.
inline constexpr std::string_view kAppsOffMessage =
    "HTML file apps are turned off in Fernwick Settings, so this call was refused. It will work again once they "
    "are turned back on, so fall back cleanly.";

// The sentence of code; "" for a code outside the table.
std::string_view ErrorMessage(std::string_view code);

// 16 bytes of the secure random source as 32 lower-case hexadecimal digits:
// the ids of handles, runs and requests to a window's worker.
std::string NewHandleID();

}  // namespace fernwick::appbridge
