// The failures of AI edit that people see: a machine-readable code and one
// sentence, carried as a base::Error whose code is the AI edit code and
// whose text is the sentence alone (it goes to the page unchanged).
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::aiedit {

inline constexpr std::string_view kInvalidRequest = "invalid_request";
inline constexpr std::string_view kInvalidContext = "invalid_context";
inline constexpr std::string_view kUnknownEngine = "unknown_engine";
inline constexpr std::string_view kEngineUnavailable = "engine_unavailable";
inline constexpr std::string_view kEngineUnsupported = "engine_unsupported";
inline constexpr std::string_view kEngineFailed = "engine_failed";
inline constexpr std::string_view kDeclined = "declined";
inline constexpr std::string_view kIncomplete = "incomplete";
inline constexpr std::string_view kInvalidReply = "invalid_reply";
inline constexpr std::string_view kTooLarge = "too_large";

inline constexpr std::string_view kMalformedRequest = "malformed ai-edit request";

// An AI edit failure.
base::Error MakeError(std::string_view code, std::string message);
// Whether e is an AI edit failure (its code is one of the codes above).
bool IsAIEditError(const base::Error& e);

}  // namespace fernwick::aiedit
