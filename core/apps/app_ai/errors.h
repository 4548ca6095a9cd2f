// How the failures of an ask reach the app: the error codes of the window's
// reply for each failure of AI edit, of the AI tools and of an agent run in
// the window's worker, and the test for an agent that is not signed in.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::appai {

// Codes an ask answers with (their sentences are the bridge's).
inline constexpr std::string_view kInvalid = "invalid";
inline constexpr std::string_view kTooLarge = "too_large";
inline constexpr std::string_view kPermissionDenied = "permission_denied";
inline constexpr std::string_view kIOError = "io_error";
inline constexpr std::string_view kRevoked = "revoked";
inline constexpr std::string_view kNoEngine = "no_engine";
inline constexpr std::string_view kRateLimited = "rate_limited";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kBadJSON = "bad_json";
inline constexpr std::string_view kStopped = "stopped";

// The end errors of an agent run in the window's worker.
inline constexpr std::string_view kWorkerGone = "the app's window or its worker went away";
inline constexpr std::string_view kFolderDenied = "this computer did not let the app read the folder";
// Code of kFolderDenied.
inline constexpr std::string_view kFolderDeniedCode = "folder_denied";

// Which engine failed: AI edit (an ask without a folder) or the AI tools
// (an ask working in a folder). Their codes overlap, so the caller says.
enum class Engine { kAIEdit, kAITools };

// The reply code for an ask's failure (json: the app asked for JSON).
std::string AskErrorCode(const base::Error& e, bool json, Engine from);

// Whether an agent's failure message shows a missing or expired sign-in.
bool NotSignedIn(std::string_view message);

}  // namespace fernwick::appai
