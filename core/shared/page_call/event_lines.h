// The event stream of one page's calls as its tab reads it: {"type":"hello"}
// first, then every queued line, {"type":"ping"} after each quiet interval,
// {"type":"lagged"} once the tab fell so far behind that its queue was
// closed; at the service's end the lines still queued, then the end.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "lib/base/chan.h"
#include "lib/base/context.h"

namespace fernwick::pagecall {

// Runs until the tab stops reading (send false), ctx ends, the queue was
// closed for lagging, or done ends (then the queued lines go out first).
void ServeEventLines(const base::Context& ctx, const base::Context& done, base::Chan<std::string>& queue,
                     std::chrono::steady_clock::duration ping, const std::function<bool(std::string_view)>& send);

}  // namespace fernwick::pagecall
