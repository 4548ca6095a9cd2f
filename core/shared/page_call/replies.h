// What every route for page calls shares: the time limits of one call, the
// test for an installed app's window, and the two ways of answering (one
// JSON reply, or a stream of JSON lines).
//
// A bound call must have written its reply within 900 seconds; its work gets
// a deadline 30 seconds earlier, so a call that runs out of time can still
// answer.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "lib/base/context.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::pagecall {

inline constexpr std::chrono::seconds kReplyWithin{900};
inline constexpr std::chrono::seconds kWorkWithin{870};

// Sets the answer's write deadline to now + 900 s (a failure is ignored) and
// gives a context of the request's that ends at now + 870 s. The caller runs
// the call under it and cancels it when done.
base::Context Bound(http::ResponseWriter& w, const http::Request& r);

// Whether the request comes from an installed app's window (its User-Agent
// holds "FernwickApp/").
bool FromAppWindow(const http::Request& r);

// Answers status with a JSON body ("application/json", "no-store"); write
// errors are ignored.
void Reply(http::ResponseWriter& w, int status, std::string_view body);

// Writes one encoded JSON value and a line feed and flushes; false at the
// first failure (the client is gone).
using Send = std::function<bool(std::string_view value)>;

// Answers 200 with a stream of JSON lines ("application/x-ndjson",
// "no-store", "nosniff"; no write deadline): the header goes out at once,
// then run sends lines until it returns. run is not called when the header
// cannot be sent.
void Stream(http::ResponseWriter& w, const std::function<void(const Send& send)>& run);

}  // namespace fernwick::pagecall
