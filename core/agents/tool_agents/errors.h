// The AI tools' errors: a lower-case code and one sentence for people (the
// error's text), and the names under which the agents appear in them.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::aitools {

inline constexpr std::string_view kEngineUnsupported = "engine_unsupported";
inline constexpr std::string_view kEngineFailed = "engine_failed";
inline constexpr std::string_view kTooLargeCode = "too_large";
inline constexpr std::string_view kResultInvalidCode = "result_invalid";
inline constexpr std::string_view kLevelUnavailable = "level_unavailable";

// Claude Code refused the sign-in it was given (status 401); the service
// renews the sign-in and tries once more.
inline constexpr std::string_view kSignInRefusedCode = "signin_refused";
inline constexpr std::string_view kSignInRefused = "aitools: the agent's sign-in was refused";

// "Claude Code", "Codex", "Gemini (agy)"; any other name as it is.
std::string DisplayName(std::string_view agent);

base::Error AgentError(std::string_view code, std::string message);
// An agent stopped because it tried something it may not: engine_failed,
// and marked as a refusal (what a well-held agent does in the self-test).
// "The agent tried to <what>, so it was stopped before it could. ..."
base::Error RefusedError(std::string_view what);
bool IsRefused(const base::Error& e);

}  // namespace fernwick::aitools
