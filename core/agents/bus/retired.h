// Retired helpers: names of built-in helpers that older pages still ask
// for. The bus answers them with an error telling the person how to move on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/agents/bus/envelope.h"

namespace fernwick::wire {

inline constexpr std::string_view kCodeProgramsUnavailable = "programs_unavailable";
inline constexpr std::string_view kTextProgramsUnavailable =
    "This HTML file's code needs updating to work in Fernwick. AI Editing can update it.";

// True for "file-search", "file-convert", "folder-watch", "programs" and
// "ai-tools".
bool IsRetiredHelper(std::string_view helper);

// The "wire/error" answer to a stamped request for a retired helper.
Envelope RetiredHelperAnswer(const Envelope& request);

// A host frame answering request: v 1, from "process", the request's id,
// file and helper, text when not empty, payload when given.
Envelope HostFrame(std::string_view type, std::string_view text, std::optional<std::string> payload,
                   const Envelope& request);

// The payload of a structured error: {"code":code,"source":source}.
std::string ErrorPayload(std::string_view code, std::string_view source);

}  // namespace fernwick::wire
