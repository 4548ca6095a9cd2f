// Page calls: how a host answers a page's command, service call or agent
// send, and streams its events.
//
// A call is bound to its answer's time: the answer may take up to 900
// seconds to write and the call's context ends 870 seconds from now, or
// earlier when the request's own context ends. A reply is JSON and never
// stored. A stream is newline-delimited JSON, flushed frame by frame, with
// no write deadline.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "lib/base/context.h"
#include "lib/http/handler.h"

namespace fernwick::pagecall {

inline constexpr std::string_view kAppWindowAgent = "FernwickApp/";
inline constexpr auto kWriteLimit = std::chrono::seconds(900);
inline constexpr auto kCallLimit = std::chrono::seconds(870);

// Whether the request comes from an installed app's window (its
// "User-Agent" holds "FernwickApp/").
bool FromAppWindow(const http::Request& r);

// The bound call: its context and the end of that context. Cancel (or the
// destructor) ends the context.
class Bound {
 public:
  Bound(http::ResponseWriter& w, const http::Request& r);
  ~Bound() { Cancel(); }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;
  const base::Context& context() const { return ctx_; }
  void Cancel() const { ctx_.Cancel(); }

 private:
  base::Context ctx_;
};

// Writes status and body as a no-store JSON answer.
void Reply(http::ResponseWriter& w, int status, std::string_view body);

// Sends one frame and a line feed, then flushes; false once any fails.
using Sender = std::function<bool(std::string_view frame)>;

// Starts the stream (200, ndjson, no-store, nosniff, no write deadline) and
// flushes it; when that flush fails nothing more happens. Otherwise runs
// producer with the sender until it returns.
void Stream(http::ResponseWriter& w, const std::function<void(const Sender&)>& producer);

}  // namespace fernwick::pagecall
