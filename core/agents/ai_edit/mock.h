// The mock engine: stands in for an agent when the run's Mock option is
// set. It appends a paragraph "mock edit: <request>" (escaped) before the
// element's closing tag and streams the new markup in 48-byte slices,
// 30 ms apart. A "[mock:WORD]" marker in the request sets the stop reason.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/agents/ai_edit/payload.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aiedit {

using DeltaFn = std::function<void(std::string_view chunk)>;

// The reply the mock engine gives for request on p, and its stop reason.
std::pair<std::string, std::string> MockReply(std::string_view request, const Payload& p);

// Streams MockReply to delta; the context's error when it ends first.
base::Result<Result> MockStream(const base::Context& ctx, std::string_view request, std::string_view model_label,
                                const DeltaFn& delta, const Payload& p);

}  // namespace fernwick::aiedit
