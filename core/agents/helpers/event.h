// What happens during one run of a helper program, and the host errors.
//
// A run reports status events while the helper runs, then exactly one
// terminal event: a result or an error. Errors the helper reported itself
// have source "application"; failures found by the runner have source
// "host" and one of the codes below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::helper {

inline constexpr std::string_view kStartFailed = "helper_start_failed";
inline constexpr std::string_view kInterpreterMissing = "helper_interpreter_missing";
inline constexpr std::string_view kCrashed = "helper_crashed";
inline constexpr std::string_view kBadOutput = "helper_bad_output";
inline constexpr std::string_view kNoResult = "helper_no_result";
inline constexpr std::string_view kTimeout = "helper_timeout";
inline constexpr std::string_view kCancelled = "helper_cancelled";
inline constexpr std::string_view kResultTooLarge = "helper_result_too_large";

struct Event {
  std::string kind;      // "status", "result" or "error"
  std::string text;      // status text or error message
  std::string progress;  // raw JSON object of a status, or empty
  std::string value;     // raw JSON value of a result, or empty
  std::string code;      // error code
  std::string details;   // raw JSON details of an error, or empty
  std::string source;    // errors: "application" or "host"
  std::string diagnostic;  // a line for the run's log, never sent to a page

  bool Terminal() const { return kind == "result" || kind == "error"; }
};

// {"field":field,"reason":reason} and {"field":field,"limit":limit}.
std::string FailureDetails(std::string_view field, std::string_view reason);
std::string LimitDetails(std::string_view field, int64_t limit);

// An error event with source "host".
Event HostError(std::string text, std::string_view code, std::string details = {});
// "helper timed out" for a passed deadline, else "helper cancelled".
Event ContextError(const base::Error& err);
// A result whose value passes limit bytes (limit > 0) becomes the host error
// "helper result exceeds its byte limit"; any other event is e itself.
Event WithinResultLimit(Event e, int64_t limit);

}  // namespace fernwick::helper
