// The error kinds of reading and writing page data.
//
// Each kind is a base::Error whose code names the kind, so callers tell them
// apart with Error::Is() also when another error wraps them. Texts carry no
// package prefix; a quoted value is written as Quote() writes it.
//
//   RulesParseError       its message (wraps the reader's error when it has one)
//   SelectorError         invalid selector "<sel>": <cause>       (wraps cause)
//   UnsupportedSelector   unsupported selector "<sel>": <reason>
//   MaxRuleDepthExceeded  rule depth exceeded 20 at path: a.items.3.b
//   UnknownRulesVersion   unknown rules version: 3. Library supports "1" and "2".
//   InvalidRulesToken     invalid rules token "<t>" (must match ^[a-zA-Z0-9_-]+$)
//   UnknownCodec          unknown codec "<n>": no codec by that name is given to this call
//   ReadTooLarge          page data too large to read: more than <n> values
//                         (or: more than <n> bytes of text); nothing changes
//   CodecRefused          its message; its code travels in the error code as
//                         "codec-refused:" + code (see FindCodecRefused)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::dataapi {

// Error codes of the kinds.
inline constexpr std::string_view kRulesParseError = "rules_parse_error";
inline constexpr std::string_view kSelectorError = "selector_error";
inline constexpr std::string_view kUnsupportedSelector = "unsupported_selector";
inline constexpr std::string_view kMaxRuleDepthExceeded = "max_rule_depth_exceeded";
inline constexpr std::string_view kUnknownRulesVersion = "unknown_rules_version";
inline constexpr std::string_view kInvalidRulesToken = "invalid_rules_token";
inline constexpr std::string_view kUnknownCodec = "unknown_codec";
inline constexpr std::string_view kReadTooLarge = "read_too_large";
inline constexpr std::string_view kCodecRefusedPrefix = "codec-refused:";

// The depth past which rules are not read or written.
inline constexpr int kMaxRuleDepth = 20;
// The pattern a rules token must match whole.
inline constexpr std::string_view kRulesTokenPattern = "^[a-zA-Z0-9_-]+$";

// A rules error with this message and no cause.
base::Error RulesParseError(std::string message);
// A rules error whose message is prefix + ": " + the cause's text.
base::Error RulesParseErrorWrapping(std::string_view prefix, base::Error cause);
// The selector engine could not read the selector.
base::Error SelectorError(std::string_view selector, base::Error cause);
// The selector gate refused the selector for the reason.
base::Error UnsupportedSelector(std::string_view selector, std::string_view reason);
// Rules nested past kMaxRuleDepth; path leads from the root to the point.
base::Error MaxRuleDepthExceeded(const std::vector<std::string>& path);
// A rules tag whose version is not "1" or "2".
base::Error UnknownRulesVersion(std::string_view version);
// A rules token that does not match kRulesTokenPattern.
base::Error InvalidRulesToken(std::string_view token);
// A codec rule naming a codec the call was not given.
base::Error UnknownCodec(std::string_view name);
// A read that would build more than limit values (what is "values") or
// bytes of text (what is "bytes of text").
base::Error ReadTooLarge(size_t limit, std::string_view what);
// A codec refused; code is for programs ("sheet-write-unavailable", ...).
base::Error CodecRefused(std::string_view code, std::string message);

// True when err is or wraps a SelectorError or an UnsupportedSelector.
bool IsSelectorFailure(const base::Error& err);

// The refusal code and message of a CodecRefused in err's chain.
struct CodecRefusal {
  std::string code;
  std::string message;
};
std::optional<CodecRefusal> FindCodecRefused(const base::Error& err);

}  // namespace fernwick::dataapi
